#pragma once

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Monitors.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant::x11::testing {

class TestWindow;

// The shared test display ($DISPLAY, the Xvfb the test command starts; tools/with-xvfb.sh gives one to a
// test run by hand). Tests that use it are registered with X11_DISPLAY so they hold the display's lock.
class TestDisplay {
public:
    // Fails with a message that says how to get a display when there is none, or when $DISPLAY is not the
    // test display the scripts started (ORVANT_TEST_DISPLAY): tests must never type into a real desktop.
    static TestDisplay open();

    X11Connection& connection() const { return *connection_; }

    // A window of this size at this position (root coordinates), mapped, filled with `rgb`, given the
    // input focus and receiving key, button, motion, focus and structure events.
    std::unique_ptr<TestWindow> createWindow(X11Rect rect, std::uint32_t rgb = 0xffffff) const;

    // Runs setxkbmap: `layouts` such as "us,ru", `options` such as "grp:caps_toggle" (earlier options
    // are cleared). Group 1 is locked afterwards.
    void setKeyboardLayouts(const std::string& layouts, const std::string& options = {}) const;
    // The locked keyboard group, 0-based, and locking one as another client would.
    std::uint8_t lockedGroup() const;
    void lockGroup(std::uint8_t group) const;

    // Keycodes the server holds down (from QueryKeymap) and the pointer buttons held (mask bits 8..12).
    std::vector<std::uint8_t> pressedKeycodes() const;
    std::uint16_t pointerButtonMask() const;
    // The pointer's position in root coordinates.
    std::pair<std::int32_t, std::int32_t> pointerPosition() const;
    // The keysyms the core keyboard mapping gives `keycode`.
    std::vector<std::uint32_t> keysymsOf(std::uint8_t keycode) const;
    // The keyboard mapping of every keycode, for comparing before and after.
    std::vector<std::uint32_t> keyboardMapping() const;
    // The pixel at root coordinates, as 0xRRGGBB.
    std::uint32_t pixelAt(std::int32_t x, std::int32_t y) const;

private:
    explicit TestDisplay(std::shared_ptr<X11Connection> connection);
    std::shared_ptr<X11Connection> connection_;
};

// A window of the test display with the events it received, read in order.
class TestWindow {
public:
    TestWindow(std::shared_ptr<X11Connection> connection, X11Rect rect, std::uint32_t rgb);
    ~TestWindow();

    xcb_window_t id() const { return id_; }
    const X11Rect& rect() const { return rect_; }

    // The next event for this window, waiting at most `timeout`; none when none came.
    std::optional<X11Event> nextEvent(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Skips other events until one with `code` arrives; fails the wait with an exception on timeout.
    X11Event waitFor(std::uint8_t code, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Drops every event received so far.
    void clearEvents();
    // Gives the window the input focus.
    void focus();
    // Paints a rectangle, or a line of text in the server's "fixed" font with its baseline at `y`, in
    // window coordinates, as any client would; returns once the server has drawn it.
    void fill(const X11Rect& rect, std::uint32_t rgb) const;
    void drawText(std::int16_t x, std::int16_t y, std::string_view text, std::uint32_t rgb) const;

    // The Unicode character a key press gives under the current core mapping, group and Shift state.
    char32_t characterOf(const xcb_key_press_event_t& press) const;

private:
    std::shared_ptr<X11Connection> connection_;
    xcb_window_t id_;
    X11Rect rect_;
    X11Subscription subscription_;

    struct Inbox {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<X11Event> events;
    };
    std::shared_ptr<Inbox> inbox_;
};

} // namespace orvant::x11::testing
