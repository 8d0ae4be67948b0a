/*
 * Runs a message bus for one test. The constructor starts the daemon on a socket in a new folder
 * and retries until it can connect; `startMock` then adds services, and `callMock` sends them
 * requests over that same connection. Both waits throw when they run out of time.
 */
#include "platform/power/testing/PrivateBus.h"

#include "platform/runtime/testing/Eventually.h"

#include <cstdarg>
#include <cstring>
#include <stdexcept>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace orvant::power::testing {

PrivateBus::PrivateBus() {
    // mkdtemp fills in the X's in place, so this has to be a writable array, and the folder's name
    // is read from it afterwards.
    char pattern[] = "/tmp/orvant-bus-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("private bus: no temporary folder");
    directory_ = pattern;
    address_ = "unix:path=" + (directory_ / "bus").string();
    system::ChildProcessLaunch daemon{"/usr/bin/dbus-daemon",
                                      {"--session", "--nofork", "--nopidfile", "--address=" + address_}};
    daemon.endWithParent = true;
    daemon_ = system::ChildProcess::start(daemon);
    // The daemon needs a moment to create its socket. Until then opening the bus throws, which
    // here means try again.
    const bool up = orvant::testing::eventually([&] {
        try {
            bus_ = openLogindBus({address_, {}, {}});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    if (!up)
        throw std::runtime_error("private bus: dbus-daemon did not come up");
}

PrivateBus::~PrivateBus() {
    // The connection and the mocks go before the daemon they depend on, and the folder goes last
    // because the daemon's socket is in it.
    bus_.reset();
    mocks_.clear();
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void PrivateBus::startMock(const std::string& name, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-m", "dbusmock"});
    system::ChildProcessLaunch mock{"/usr/bin/python3", std::move(arguments)};
    mock.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", address_}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
    mock.endWithParent = true;
    mocks_.push_back(system::ChildProcess::start(mock));
    // A started process is not a service yet, and requests sent before it owns the name could
    // fail. A query that fails leaves `has` at 0 and counts as not yet.
    const bool owned = orvant::testing::eventually([&] {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               name.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return has != 0;
    });
    if (!owned)
        throw std::runtime_error("private bus: python3-dbusmock did not take " + name);
}

void PrivateBus::callMock(const char* name, const char* path, const char* method, const char* signature,
                          ...) {
    sd_bus_message* call = nullptr;
    int result =
        sd_bus_message_new_method_call(bus_.get(), &call, name, path, "org.freedesktop.DBus.Mock", method);
    if (result >= 0) {
        va_list arguments;
        va_start(arguments, signature);
        // The arguments are read as `signature` says, so their number and C types must match it;
        // the compiler does not check this.
        result = sd_bus_message_appendv(call, signature, arguments);
        va_end(arguments);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (result >= 0)
        result = sd_bus_call(bus_.get(), call, 0, &error, nullptr);
    // Copied before the error that owns the message is freed. sd-bus returns negative errno
    // values, hence the minus.
    const std::string reason = sd_bus_error_is_set(&error) ? error.message : std::strerror(-result);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    if (result < 0)
        throw std::runtime_error(std::string("private bus: ") + method + " failed: " + reason);
}

} // namespace orvant::power::testing
