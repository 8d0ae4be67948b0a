#include "platform/display/VirtualMonitorHandle.h"

namespace orvant::display {

VirtualMonitorHandle::VirtualMonitorHandle(VirtualMonitorHost& host, const VirtualMonitorRequest& request)
    : host_(host)
    , monitor_(host.add(request)) {}

VirtualMonitorHandle::~VirtualMonitorHandle() {
    release();
}

void VirtualMonitorHandle::release() noexcept {
    {
        std::lock_guard guard(lock_);
        if (released_) {
            return;
        }
        released_ = true;
    }
    // Outside the lock: the removal talks to the display server.
    host_.remove(monitor_);
}

} // namespace orvant::display
