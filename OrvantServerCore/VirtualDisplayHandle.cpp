/*
 * Reads the display's ID once, at construction, and lets the first release() take the address and
 * hand it to the adapter.
 */
#include "OrvantServerCore/VirtualDisplayHandle.h"

namespace orvant {

VirtualDisplayHandle::VirtualDisplayHandle(VirtualDisplayAdapter& adapter, OVVirtualDisplayRef address)
    : adapter_(adapter)
    , displayID_(adapter.displayID(address))
    , address_(address) {}

VirtualDisplayHandle::~VirtualDisplayHandle() {
    release();
}

void VirtualDisplayHandle::release() {
    OVVirtualDisplayRef address = nullptr;
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            return;
        }
        // Marked closed in the same locked step that takes the address, so a racing second caller
        // returns above.
        closed_ = true;
        address = address_;
        address_ = nullptr;
    }
    // Outside the lock: the release talks to the display server.
    adapter_.release(address);
}

} // namespace orvant
