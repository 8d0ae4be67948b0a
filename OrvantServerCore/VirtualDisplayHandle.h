#pragma once

#include "virtual-display/VirtualDisplayAdapter.h"

#include <cstdint>
#include <mutex>

namespace orvant {

// Owns one virtual display: releasing it, explicitly or by destruction, gives the display back exactly
// once, from any thread.
class VirtualDisplayHandle {
public:
    VirtualDisplayHandle(VirtualDisplayAdapter& adapter, OVVirtualDisplayRef address);
    ~VirtualDisplayHandle();
    VirtualDisplayHandle(const VirtualDisplayHandle&) = delete;
    VirtualDisplayHandle& operator=(const VirtualDisplayHandle&) = delete;

    std::uint32_t displayID() const { return displayID_; }
    void release();

private:
    VirtualDisplayAdapter& adapter_;
    const std::uint32_t displayID_;
    std::mutex lock_; // guards address_ and closed_
    OVVirtualDisplayRef address_;
    bool closed_ = false;
};

} // namespace orvant
