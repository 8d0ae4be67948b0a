#pragma once

#include "platform/display/VirtualMonitorHandle.h"
#include "virtual-display/VirtualDisplayDescriptor.h"

#include <memory>

namespace orvant {

// A virtual display: the descriptor's monitor beside the others in the one X screen, given back when the
// handle is released or dropped. Throws VirtualDisplayError: classesUnavailable when `host` cannot hold
// monitors, descriptorRejected with the host's reason when it refuses this one.
std::unique_ptr<display::VirtualMonitorHandle> makeVirtualDisplay(display::VirtualMonitorHost& host,
                                                                  const VirtualDisplayDescriptor& descriptor);

} // namespace orvant
