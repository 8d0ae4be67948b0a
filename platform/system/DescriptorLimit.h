#pragma once

#include <sys/resource.h>

namespace orvant::system {

// Raises the process's soft limit of open descriptors to its hard limit (the soft one is often 1,024, far
// below what the host's connections and a LAN scan may need at once). Returns the soft limit in force
// afterwards, the old one when it could not be raised.
rlim_t raiseDescriptorLimit();

} // namespace orvant::system
