#pragma once

#include "input/AccessibilityStatus.h"
#include "input/ClickCounter.h"
#include "input/ScrollClicks.h"
#include "platform/input/InjectionBackend.h"
#include "platform/runtime/SerialQueue.h"
#include "protocol/KeyboardInputEvent.h"
#include "protocol/PointerInputEvent.h"
#include "protocol/ScrollInputEvent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvant {

// Turns a viewer's pointer, keyboard and scroll payloads into desktop input. Calls on one instance must
// not overlap: an owner that feeds it from several clients serialises them. Every operation throws
// InputInjectionError and posts nothing when it throws.
//
// On this desktop: the pointer lands on pixels (the last column of a display is minX + width - 1);
// a held command flag reaches a non-modifier key as Control, as the shortcuts of a Mac host are Control
// chords here, while the command keys themselves are Super; pixel scrolls become one wheel click per
// 20 pixels. Keys and buttons it holds stay down until released or until releaseAll(), which owners
// call when their session ends, so a lost key-up never leaves a key stuck.
class InputInjector {
public:
    // The text one key event types; what passes it is dropped.
    static constexpr std::size_t maximumTextBytes = 4096;

    struct Dependencies {
        // None: injection is unavailable and every call reports accessibilityDenied.
        std::shared_ptr<input::InjectionBackend> backend;
        AccessibilityStatus* accessibility = &AccessibilityStatus::shared();
        const runtime::Clock* clock = &runtime::Clock::system();
        // Switches to the next keyboard input source; empty: the shared input-source manager's toggle.
        std::function<void()> toggleInputSource;
    };

    // Injects into the display named by $DISPLAY through a connection of its own.
    InputInjector();
    explicit InputInjector(Dependencies dependencies);
    ~InputInjector();
    InputInjector(const InputInjector&) = delete;
    InputInjector& operator=(const InputInjector&) = delete;

    static bool accessibilityGranted(bool prompt);

    void inject(const PointerInputEvent& event, std::uint32_t displayID);
    // `text`, when given, takes the place of the event's own characters on key-down.
    void inject(const KeyboardInputEvent& event, const std::optional<std::string>& text);
    void inject(const ScrollInputEvent& event);

    void releaseAll();
    // Where the pointer is, in global desktop coordinates; none when it cannot be read.
    std::optional<input::ScreenPoint> pointerLocation();

private:
    void requireAccessibility();

    std::shared_ptr<input::InjectionBackend> backend_;
    AccessibilityStatus* accessibility_;
    const runtime::Clock* clock_;
    std::function<void()> toggleInputSource_;
    ClickCounter clicks_;
    PixelScrollAccumulator verticalPixels_;
    PixelScrollAccumulator horizontalPixels_;
    // Activation looks windows up with several round trips: it runs here, never ahead of an event.
    runtime::SerialQueue activationQueue_{"Orvant.Input.Activation"};
};

} // namespace orvant
