/*
 * Puts a virtual monitor on the system's monitor host and takes it off again, behind C entry
 * points. Creation asks the host whether it is available, builds the descriptor, turns it into a
 * monitor request and keeps the added monitor in a heap object whose address is the caller's
 * handle. Failures travel as exceptions inside; the exported create catches them all and returns
 * null with a code and message. Release works from the host and monitor stored in the handle.
 */
#include "virtual-display/OVVirtualDisplay.h"

#include "platform/display/VirtualMonitorHost.h"
#include "virtual-display/VirtualDisplayDescriptor.h"
#include "virtual-display/VirtualDisplayError.h"

#include <cmath>
#include <cstdio>
#include <memory>

struct OVVirtualDisplay {
    orvant::VirtualDisplayDescriptor descriptor;
    orvant::display::VirtualMonitor monitor;
    // Held by reference, so the host must outlive the handle; release then removes the monitor
    // from the host that added it.
    orvant::display::VirtualMonitorHost& host;
};

namespace {

using orvant::VirtualDisplayError;
using orvant::VirtualDisplayErrorCase;

void OVSetError(OVVirtualDisplayError* error, std::int32_t code, const char* message) {
    if (error == nullptr) {
        return;
    }
    error->code = code;
    // A message over 255 bytes is cut and still ends in NUL; the "%s" keeps percent signs in it
    // from being read as formats.
    std::snprintf(error->message, sizeof error->message, "%s", message != nullptr ? message : "unknown error");
}

std::uint32_t roundedMillimetres(double millimetres) {
    return static_cast<std::uint32_t>(std::lround(millimetres));
}

OVVirtualDisplayRef create(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                           std::uint32_t scale, std::uint32_t serialNumber, double pixelsPerInch) {
    auto& host = orvant::display::VirtualMonitorHost::system();
    if (!host.isAvailable()) {
        throw VirtualDisplayError(VirtualDisplayErrorCase::classesUnavailable);
    }
    // Throws before the host is asked for anything, so a bad request leaves nothing to undo, and
    // it stays outside the try below to keep its own error code.
    orvant::VirtualDisplayDescriptor descriptor(width, height, refreshRate, scale, serialNumber, pixelsPerInch);
    orvant::display::VirtualMonitorRequest request{descriptor.monitorName(), width, height,
                                                   roundedMillimetres(descriptor.widthMillimetres()),
                                                   roundedMillimetres(descriptor.heightMillimetres())};
    orvant::display::VirtualMonitor monitor;
    try {
        monitor = host.add(request);
    } catch (const orvant::display::VirtualMonitorError& refusal) {
        throw VirtualDisplayError::descriptorRejected(refusal.what());
    } catch (const std::exception&) {
        throw VirtualDisplayError(VirtualDisplayErrorCase::descriptorRejected);
    }
    try {
        return new OVVirtualDisplay{std::move(descriptor), monitor, host};
    } catch (...) {
        // The monitor exists by now but no handle does, so without this a failed allocation would
        // leave it on the host with no owner.
        host.remove(monitor);
        throw;
    }
}

} // namespace

bool OVVirtualDisplayIsAvailable(void) {
    return orvant::display::VirtualMonitorHost::system().isAvailable();
}

OVVirtualDisplayRef OVVirtualDisplayCreate(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                                           std::uint32_t scale, std::uint32_t serialNumber,
                                           OVVirtualDisplayError* error, double pixelsPerInch) {
    try {
        OVVirtualDisplayRef display = create(width, height, refreshRate, scale, serialNumber, pixelsPerInch);
        OVSetError(error, 0, "");
        return display;
    } catch (const VirtualDisplayError& failure) {
        OVSetError(error, failure.code(), failure.what());
    } catch (...) {
        // Whatever else escapes create, such as a rethrown std::bad_alloc, is reported as code 4.
        const VirtualDisplayError failure(VirtualDisplayErrorCase::descriptorRejected);
        OVSetError(error, failure.code(), failure.what());
    }
    return nullptr;
}

std::uint32_t OVVirtualDisplayGetDisplayID(OVVirtualDisplayRef display) {
    return display != nullptr ? display->monitor.displayID : 0;
}

void OVVirtualDisplayRelease(OVVirtualDisplayRef display) {
    if (display == nullptr) {
        return;
    }
    // Takes ownership first, so the object is freed even if remove throws, and only after remove
    // has read from it.
    std::unique_ptr<OVVirtualDisplay> owned(display);
    owned->host.remove(owned->monitor);
}
