#pragma once

#include "virtual-display/OVVirtualDisplay.h"

#include <cstdint>

namespace orvant {

// The adapter's entry points as an object, so that its caller can be tested against a fake.
class VirtualDisplayAdapter {
public:
    virtual ~VirtualDisplayAdapter() = default;

    virtual bool isAvailable() = 0;
    virtual OVVirtualDisplayRef create(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                                       std::uint32_t scale, std::uint32_t serialNumber, OVVirtualDisplayError* error,
                                       double pixelsPerInch) = 0;
    virtual std::uint32_t displayID(OVVirtualDisplayRef display) = 0;
    virtual void release(OVVirtualDisplayRef display) = 0;

    // The OVVirtualDisplay functions themselves.
    static VirtualDisplayAdapter& entryPoints();
};

} // namespace orvant
