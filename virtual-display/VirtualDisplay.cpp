/*
 * Turns a checked descriptor into a monitor on the caller's host, owned by the returned handle.
 * Availability is tested first, and a refusal while the handle is built comes out as
 * VirtualDisplayError.
 */
#include "virtual-display/VirtualDisplay.h"

#include "virtual-display/VirtualDisplayError.h"

#include <cmath>

namespace orvant {
namespace {

// Rounds to the nearest millimetre: 1800 pixels at 220 per inch are 207.8 mm and give 208, where a
// bare cast would give 207.
std::uint32_t roundedMillimetres(double millimetres) {
    return static_cast<std::uint32_t>(std::lround(millimetres));
}

} // namespace

std::unique_ptr<display::VirtualMonitorHandle> makeVirtualDisplay(display::VirtualMonitorHost& host,
                                                                  const VirtualDisplayDescriptor& descriptor) {
    if (!host.isAvailable()) {
        throw VirtualDisplayError(VirtualDisplayErrorCase::classesUnavailable);
    }
    const display::VirtualMonitorRequest request{descriptor.monitorName(), descriptor.width(), descriptor.height(),
                                                 roundedMillimetres(descriptor.widthMillimetres()),
                                                 roundedMillimetres(descriptor.heightMillimetres())};
    try {
        return std::make_unique<display::VirtualMonitorHandle>(host, request);
    } catch (const display::VirtualMonitorError& refusal) {
        // Carries the host's reason into the message; the handler below has only the fixed text.
        throw VirtualDisplayError::descriptorRejected(refusal.what());
    } catch (const std::exception&) {
        throw VirtualDisplayError(VirtualDisplayErrorCase::descriptorRejected);
    }
}

} // namespace orvant
