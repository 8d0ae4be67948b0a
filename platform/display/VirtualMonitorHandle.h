#pragma once

#include "platform/display/VirtualMonitorHost.h"

#include <cstdint>
#include <mutex>

namespace orvant::display {

// One monitor of ours in the X screen, owned: made when constructed, removed exactly once when released
// or destroyed, whichever thread lets go first.
class VirtualMonitorHandle {
public:
    // Throws VirtualMonitorError when the host refuses the monitor.
    VirtualMonitorHandle(VirtualMonitorHost& host, const VirtualMonitorRequest& request);
    ~VirtualMonitorHandle();
    VirtualMonitorHandle(const VirtualMonitorHandle&) = delete;
    VirtualMonitorHandle& operator=(const VirtualMonitorHandle&) = delete;

    // The monitor's name atom; stays readable after release.
    std::uint32_t displayID() const { return monitor_.displayID; }
    const x11::X11Rect& bounds() const { return monitor_.bounds; }
    void release() noexcept;

private:
    VirtualMonitorHost& host_;
    const VirtualMonitor monitor_;
    std::mutex lock_; // guards released_
    bool released_ = false;
};

} // namespace orvant::display
