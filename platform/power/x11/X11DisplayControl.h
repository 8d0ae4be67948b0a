#pragma once

#include "platform/power/DisplayControl.h"

#include <memory>

namespace orvant::x11 {
class X11Connection;
}

namespace orvant::power {

// The display through the X server: MIT-SCREEN-SAVER suspension (DPMS disabled where the display lacks
// the extension) for display sleep, a screen-saver
// reset and DPMS "on" for user activity, asleep while DPMS saves power or the screen saver runs, an XTEST
// pointer motion for the nudge (a plain warp where XTEST is missing). Calls must not overlap (the power
// manager makes them from its one queue). A suspension the X server holds for this connection ends by itself
// when the host's connection closes, so a host that dies never leaves the display's power saving off.
class X11DisplayControl final : public DisplayControl {
public:
    explicit X11DisplayControl(std::shared_ptr<x11::X11Connection> connection);
    ~X11DisplayControl() override;

    std::unique_ptr<DisplaySleepBlock> preventDisplaySleep() override;
    void declareUserActivity() override;
    bool isDisplayAsleep() override;
    void nudgePointer() override;

    struct State; // shared with the blocks, which may outlive the control

private:
    std::shared_ptr<State> state_;
};

} // namespace orvant::power
