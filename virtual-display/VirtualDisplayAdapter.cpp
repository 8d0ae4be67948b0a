/*
 * Puts the OVVirtualDisplay functions behind the VirtualDisplayAdapter interface by plain
 * forwarding, through one object shared by its callers.
 */
#include "virtual-display/VirtualDisplayAdapter.h"

namespace orvant {
namespace {

// Holds no state, so a handle created here can also be released through OVVirtualDisplayRelease
// directly.
class EntryPoints final : public VirtualDisplayAdapter {
public:
    bool isAvailable() override { return OVVirtualDisplayIsAvailable(); }
    OVVirtualDisplayRef create(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                               std::uint32_t scale, std::uint32_t serialNumber, OVVirtualDisplayError* error,
                               double pixelsPerInch) override {
        return OVVirtualDisplayCreate(width, height, refreshRate, scale, serialNumber, error, pixelsPerInch);
    }
    std::uint32_t displayID(OVVirtualDisplayRef display) override { return OVVirtualDisplayGetDisplayID(display); }
    void release(OVVirtualDisplayRef display) override { OVVirtualDisplayRelease(display); }
};

} // namespace

VirtualDisplayAdapter& VirtualDisplayAdapter::entryPoints() {
    // Built on the first call, and only once even if threads race to it; callers may keep the
    // reference.
    static EntryPoints adapter;
    return adapter;
}

} // namespace orvant
