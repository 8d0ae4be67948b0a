#include "input/InputInjector.h"

#include "input/InputCoordinateMapper.h"
#include "input/InputInjectionError.h"
#include "input/InputSourceManager.h"
#include "platform/input/HidEvdevKeyMap.h"
#include "platform/input/XTestInjectionBackend.h"
#include "platform/log/Logger.h"
#include "platform/text/UnicodeText.h"
#include "protocol/UTF8.h"

#include <algorithm>
#include <cmath>

namespace orvant {
namespace {

constexpr Logger logger("local.orvant.input", "InputInjector");

// HID usages of the keyboard page the injector treats on its own.
constexpr std::uint16_t capsLockUsage = 57;
constexpr std::uint16_t spaceUsage = 44;
constexpr std::uint16_t firstModifierUsage = 224; // left Control, up to right GUI at 231
constexpr std::uint16_t lastModifierUsage = 231;
constexpr std::uint16_t functionUsage = 255; // fn (Globe): no key on this desktop

// Keys that change how others act and type no text themselves (fn has no key to post).
bool isModifierUsage(std::uint16_t usage) {
    return usage == capsLockUsage || (usage >= firstModifierUsage && usage <= lastModifierUsage);
}

InputInjector::Dependencies displayDependencies() {
    InputInjector::Dependencies dependencies;
    try {
        dependencies.backend = std::make_shared<input::XTestInjectionBackend>(x11::X11Connection::open("input"));
    } catch (const x11::X11Error& error) {
        logger.error("input injection is unavailable: {}", error.what());
    }
    return dependencies;
}

input::DesktopButton desktopButton(PointerButton button) {
    switch (button) {
    case PointerButton::left:
        return 1;
    case PointerButton::center:
        return 2;
    case PointerButton::right:
        return 3;
    case PointerButton::button4:
        return 8;
    case PointerButton::button5:
        return 9;
    }
    return 1;
}

// Runs a backend call; a desktop that refuses it (a lost connection) is an event that could not be made.
template <class Call> auto posting(Call call) {
    try {
        return call();
    } catch (const x11::X11Error& error) {
        logger.error("posting input failed: {}", error.what());
        throw InputInjectionError::eventCreationFailed();
    }
}

} // namespace

InputInjector::InputInjector()
    : InputInjector(displayDependencies()) {}

InputInjector::InputInjector(Dependencies dependencies)
    : backend_(std::move(dependencies.backend))
    , accessibility_(dependencies.accessibility)
    , clock_(dependencies.clock)
    , toggleInputSource_(std::move(dependencies.toggleInputSource)) {
    if (!toggleInputSource_) {
        toggleInputSource_ = [] { InputSourceManager::shared()->toggleInputSource(); };
    }
}

InputInjector::~InputInjector() {
    try {
        releaseAll();
    } catch (const InputInjectionError&) {
        // The desktop is gone, and with it whatever was held.
    }
}

bool InputInjector::accessibilityGranted(bool prompt) {
    return AccessibilityStatus::shared().granted(prompt);
}

void InputInjector::requireAccessibility() {
    if (!accessibility_->granted(false) || !backend_) {
        throw InputInjectionError::accessibilityDenied();
    }
}

std::optional<input::ScreenPoint> InputInjector::pointerLocation() {
    if (!backend_) {
        return std::nullopt;
    }
    try {
        return backend_->pointerState(0, true).location;
    } catch (const x11::X11Error&) {
        return std::nullopt;
    }
}

void InputInjector::inject(const PointerInputEvent& event, std::uint32_t displayID) {
    requireAccessibility();
    const bool relative = event.kind == PointerEventKind::relativeMove;
    const input::PointerState state = posting([&] { return backend_->pointerState(displayID, relative); });
    if (!state.bounds || state.bounds->width == 0 || state.bounds->height == 0) {
        throw InputInjectionError::displayUnavailable(displayID);
    }
    const input::ScreenRect& b = *state.bounds;
    const InputRect bounds{static_cast<double>(b.x), static_cast<double>(b.y), static_cast<double>(b.width),
                           static_cast<double>(b.height)};
    const input::ScreenPoint origin{b.x, b.y};
    const input::ScreenPoint current = state.location.value_or(origin);

    InputPoint target = relative ? InputPoint{static_cast<double>(current.x) + event.deltaX,
                                              static_cast<double>(current.y) + event.deltaY}
                                 : InputCoordinateMapper::point(event.normalizedX, event.normalizedY, bounds);
    // Pixels: the right edge (minX + width) is already the next display's first column.
    target.x = std::clamp(target.x, bounds.minX(), bounds.maxX() - 1);
    target.y = std::clamp(target.y, bounds.minY(), bounds.maxY() - 1);
    const input::ScreenPoint pixel{static_cast<std::int32_t>(std::floor(target.x)),
                                   static_cast<std::int32_t>(std::floor(target.y))};

    switch (event.kind) {
    case PointerEventKind::absoluteMove:
    case PointerEventKind::relativeMove:
        // A move while a button is held is a drag: the desktop knows the held buttons itself.
        posting([&] { backend_->movePointer(pixel); });
        return;
    case PointerEventKind::buttonDown: {
        auto backend = backend_;
        auto activate = [backend, pixel] {
            try {
                backend->activateWindowAt(pixel);
            } catch (const x11::X11Error&) {
                // The window went away or the desktop refused: activation is best effort.
            }
        };
        activationQueue_.async(activate);
        const int count = clicks_.buttonDown(target, clock_->now());
        posting([&] { backend_->button(pixel, desktopButton(event.button), true, count); });
        return;
    }
    case PointerEventKind::buttonUp:
        posting([&] { backend_->button(pixel, desktopButton(event.button), false, clicks_.currentClickCount()); });
        return;
    }
}

void InputInjector::inject(const KeyboardInputEvent& event, const std::optional<std::string>& text) {
    requireAccessibility();
    const std::uint16_t usage = event.hidUsage;
    const std::optional<std::uint16_t> evdevCode = input::evdevKeyCode(usage);
    if (!evdevCode && usage != functionUsage) {
        throw InputInjectionError::unsupportedHIDUsage(usage);
    }
    const KeyboardModifiers& flags = event.modifiers;
    const bool command = flags.contains(KeyboardModifiers::command);
    const bool control = flags.contains(KeyboardModifiers::control);
    const bool switchesSource = event.isDown && (usage == functionUsage || usage == capsLockUsage ||
                                                 (usage == spaceUsage && (command || control)));
    if (!evdevCode) {
        // The fn key has no key on this desktop: only its source switch remains.
        if (switchesSource) {
            toggleInputSource_();
        }
        return;
    }

    input::KeyRequest request;
    request.evdevCode = *evdevCode;
    request.isDown = event.isDown;
    request.isModifierKey = isModifierUsage(usage);
    // The desktop may bind the same chord to its own layout switch (Caps Lock, Alt or Win with Space):
    // then the key has switched already and switching again would undo it.
    request.watchLayoutSwitch = switchesSource;
    if (!request.isModifierKey) {
        request.modifiers.shift = flags.contains(KeyboardModifiers::shift);
        request.modifiers.control = control || command;
        request.modifiers.alt = flags.contains(KeyboardModifiers::option);
        if (event.isDown && !control && !command) {
            const std::optional<std::string>& typed = text ? text : event.characters;
            if (typed) {
                // Each character the layout lacks remaps the keyboard for every X client: one event
                // types a bounded text.
                const std::string_view kept = utf8Prefix(*typed, maximumTextBytes);
                if (kept.size() < typed->size()) {
                    logger.error("a key event's text of {} bytes was cut to {}; the rest is dropped",
                                 typed->size(), kept.size());
                }
                request.text = unicodeScalars(kept).value_or(std::u32string{});
            }
        }
    }
    const input::KeyOutcome outcome = posting([&] { return backend_->key(request); });
    if (switchesSource && !outcome.layoutSwitched) {
        toggleInputSource_();
    }
}

void InputInjector::inject(const ScrollInputEvent& event) {
    requireAccessibility();
    int vertical = 0;
    int horizontal = 0;
    if (event.precise) {
        vertical = verticalPixels_.add(event.deltaYFixed16_16);
        horizontal = horizontalPixels_.add(event.deltaXFixed16_16);
    } else {
        vertical = roundedLines(event.deltaYFixed16_16);
        horizontal = roundedLines(event.deltaXFixed16_16);
    }
    if (vertical != 0 || horizontal != 0) {
        posting([&] { backend_->scroll(vertical, horizontal); });
    }
}

void InputInjector::releaseAll() {
    if (backend_) {
        posting([&] { backend_->releaseAll(); });
    }
}

} // namespace orvant
