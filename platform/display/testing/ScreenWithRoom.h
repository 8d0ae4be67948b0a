#pragma once

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/testing/TestDisplay.h"

#include <memory>
#include <vector>

namespace orvant::display::testing {

// Xvfb's screen cannot grow past the size it started with, so virtual monitors need room made first: the
// output is switched to a mode of `width` x `height`, `left` pixels from the screen's left edge, and the
// screen shrinks to it. The destructor puts mode, place and size back. Only on the test display (see TestDisplay::open); tests that use it hold the
// display's lock (X11_DISPLAY).
class ScreenWithRoom {
public:
    explicit ScreenWithRoom(std::uint32_t width = 1920, std::uint32_t height = 1080, std::int16_t left = 0);
    ~ScreenWithRoom();
    ScreenWithRoom(const ScreenWithRoom&) = delete;
    ScreenWithRoom& operator=(const ScreenWithRoom&) = delete;

    x11::X11Connection& connection() const { return display_.connection(); }
    const x11::testing::TestDisplay& display() const { return display_; }
    // The screen's current size, at the origin.
    x11::X11Rect screen() const;
    std::vector<x11::X11Monitor> monitors() const;
    // The output's monitor while the room lasts.
    const x11::X11Rect& physical() const { return physical_; }
    // The mode the output's CRTC shows, and the modes the output lists, in the server's order.
    xcb_randr_mode_t shownMode() const;
    std::vector<xcb_randr_mode_t> outputModes() const;

private:
    void showMode(xcb_randr_mode_t mode, std::int16_t x, std::int16_t y) const;
    void setScreenSize(std::uint32_t width, std::uint32_t height) const;

    x11::testing::TestDisplay display_;
    x11::X11Connection* connection_;
    xcb_randr_output_t output_ = 0;
    xcb_randr_crtc_t crtc_ = 0;
    xcb_randr_mode_t originalMode_ = 0;
    xcb_randr_mode_t roomyMode_ = 0;
    std::uint16_t rotation_ = XCB_RANDR_ROTATION_ROTATE_0;
    std::int16_t originalX_ = 0;
    std::int16_t originalY_ = 0;
    x11::X11Rect originalScreen_;
    x11::X11Rect physical_;
};

} // namespace orvant::display::testing
