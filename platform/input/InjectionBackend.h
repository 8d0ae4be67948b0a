#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvant::input {

// Pixels of the desktop, root coordinates.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// What a pointer event needs to know before it is posted: the display's bounds (none when the display is
// unknown) and, when asked for, where the pointer is.
struct PointerState {
    std::optional<ScreenRect> bounds;
    std::optional<ScreenPoint> location;
};

// Modifier keys held for one key, as the desktop's modifier classes.
struct HeldModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
    friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};

// Desktop pointer buttons: 1 left, 2 middle, 3 right, 8 back, 9 forward.
using DesktopButton = std::uint8_t;

struct KeyRequest {
    std::uint16_t evdevCode = 0;
    bool isDown = false;
    // A modifier or lock key is pressed or released alone; any other key gets `modifiers` held around it.
    bool isModifierKey = false;
    HeldModifiers modifiers;
    // Key-down only: the text the key stands for. Typed in place of the key when the layout's own
    // character for the key differs; the key's release then posts nothing.
    std::u32string text;
    // Report whether the desktop itself switched keyboard layout while taking this key.
    bool watchLayoutSwitch = false;
};

struct KeyOutcome {
    bool layoutSwitched = false;
};

// Posts input to the desktop as if it came from its own devices. Calls must not overlap, except
// activateWindowAt, which may run beside the others. Keys and buttons it holds down stay down until
// released, or until releaseAll().
class InjectionBackend {
public:
    virtual ~InjectionBackend() = default;

    // Whether this desktop lets the process post input.
    virtual bool isAvailable() = 0;
    // One round trip at most.
    virtual PointerState pointerState(std::uint32_t displayID, bool withLocation) = 0;
    virtual void movePointer(ScreenPoint target) = 0;
    // Moves to `at` and presses or releases; `clickCount` is the count the injector gave a press.
    virtual void button(ScreenPoint at, DesktopButton button, bool isDown, int clickCount) = 0;
    virtual KeyOutcome key(const KeyRequest& request) = 0;
    // Clicks of the scroll wheel where the pointer is: positive is up (vertical) and left (horizontal).
    virtual void scroll(int verticalClicks, int horizontalClicks) = 0;
    // Raises and focuses the top-level window at `at`, if any. Slow (several round trips): keep it off
    // the input path.
    virtual void activateWindowAt(ScreenPoint at) = 0;
    // Releases every key and button still held and undoes any keyboard-mapping change made for text.
    virtual void releaseAll() = 0;
};

} // namespace orvant::input
