/*
 * Asks logind for an inhibitor lock over a cached bus connection and wraps the descriptor it
 * returns. The connection opens at the first request and is kept between requests. The returned
 * lock holds its own descriptor, so it can outlive both the reply and the connection.
 */
#include "platform/power/LogindSleepInhibitor.h"

#include "platform/power/PowerPlatformError.h"
#include "platform/runtime/CHandle.h"

#include <cstring>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace orvant::power {
namespace {

class DescriptorLock final : public InhibitorLock {
public:
    explicit DescriptorLock(int descriptor)
        : descriptor_(descriptor) {}

private:
    runtime::FileDescriptor descriptor_;
};

struct BusCallCleanup {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~BusCallCleanup() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
};

} // namespace

LogindSleepInhibitor::LogindSleepInhibitor(LogindSettings settings)
    : settings_(std::move(settings)) {}

std::unique_ptr<InhibitorLock> LogindSleepInhibitor::inhibit(InhibitWhat what, const std::string& who,
                                                             const std::string& why) {
    if (!bus_)
        bus_ = openLogindBus(settings_);
    BusCallCleanup call;
    const char* whatText = what == InhibitWhat::sleep ? "sleep" : "idle";
    int result =
        sd_bus_call_method(bus_.get(), logindService, logindPath, logindManager, "Inhibit", &call.error,
                           &call.reply, "ssss", whatText, who.c_str(), why.c_str(), "block");
    int descriptor = -1;
    if (result >= 0)
        result = sd_bus_message_read(call.reply, "h", &descriptor);
    if (result < 0) {
        // A connection that broke is replaced at the next call.
        if (!sd_bus_is_open(bus_.get()))
            bus_.reset();
        // The service's own message is preferred; without one the errno text stands in.
        throw PowerPlatformError::inhibitRefused(sd_bus_error_is_set(&call.error) ? call.error.message
                                                                                  : std::strerror(-result));
    }
    // The message owns the descriptor it carries; the lock keeps a duplicate.
    const int owned = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (owned < 0)
        throw PowerPlatformError::inhibitRefused(std::strerror(errno));
    return std::make_unique<DescriptorLock>(owned);
}

} // namespace orvant::power
