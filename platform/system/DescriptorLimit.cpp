/*
 * Lifts the soft descriptor limit to the hard one and returns the soft limit then in force, or 0
 * when the limits cannot be read.
 */
#include "platform/system/DescriptorLimit.h"

#include "platform/log/Logger.h"

#include <cerrno>
#include <cstring>

namespace orvant::system {

namespace {
constexpr Logger logger("local.orvant.system", "DescriptorLimit");
}

rlim_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == limit.rlim_max)
        return limit.rlim_cur;
    // The next line overwrites this field before the call that may fail.
    const rlim_t old = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        logger.error("Descriptor limit stays at {}: {}", old, std::strerror(errno));
        return old;
    }
    return limit.rlim_cur;
}

} // namespace orvant::system
