#include "platform/power/testing/MockLogind.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <stdexcept>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace orvant::power::testing {
namespace {

using namespace std::chrono_literals;

// Retries `ready` for up to ten seconds: the daemons are real processes that take a moment to start.
template <class Ready> bool eventually(Ready ready) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        if (ready())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

void check(int result, const char* what) {
    if (result < 0)
        throw std::runtime_error(std::string("mock logind: ") + what + " failed: " + std::strerror(-result));
}

} // namespace

MockLogind::MockLogind(bool sessionActive) {
    char pattern[] = "/tmp/orvant-logind-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mock logind: no temporary folder");
    directory_ = pattern;
    address_ = "unix:path=" + (directory_ / "bus").string();

    system::ChildProcessLaunch daemon;
    daemon.program = "/usr/bin/dbus-daemon";
    daemon.arguments = {"--session", "--nofork", "--nopidfile", "--address=" + address_};
    daemon.endWithParent = true;
    daemon_ = system::ChildProcess::start(daemon);
    if (!eventually([&] {
            try {
                bus_ = openLogindBus({address_, {}});
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }))
        throw std::runtime_error("mock logind: the private bus did not come up");

    system::ChildProcessLaunch mock;
    mock.program = "/usr/bin/python3";
    mock.arguments = {"-m", "dbusmock", "--system", "--template", "logind"};
    mock.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", address_}};
    mock.endWithParent = true;
    mock_ = system::ChildProcess::start(mock);
    const bool owned = eventually([&] {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", logindService) >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return has != 0;
    });
    if (!owned)
        throw std::runtime_error("mock logind: python3-dbusmock did not take the logind name");
    callMock(logindPath, "AddSession", "ssusb", "c1", "seat0", static_cast<std::uint32_t>(::getuid()), "orvant",
             static_cast<int>(sessionActive));
}

MockLogind::~MockLogind() {
    bus_.reset();
    mock_.reset();
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void MockLogind::callMock(const char* path, const char* method, const char* signature, ...) {
    sd_bus_message* call = nullptr;
    check(sd_bus_message_new_method_call(bus_.get(), &call, logindService, path, "org.freedesktop.DBus.Mock", method),
          method);
    va_list arguments;
    va_start(arguments, signature);
    int result = sd_bus_message_appendv(call, signature, arguments);
    va_end(arguments);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (result >= 0)
        result = sd_bus_call(bus_.get(), call, 0, &error, nullptr);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    check(result, method);
}

void MockLogind::emitPrepareForSleep(bool sleeping) {
    callMock(logindPath, "EmitSignal", "sssav", logindManager, "PrepareForSleep", "b", 1, "b",
             static_cast<int>(sleeping));
}

void MockLogind::emitLock() {
    callMock(sessionPath, "EmitSignal", "sssav", logindSession, "Lock", "", 0);
}

void MockLogind::emitUnlock() {
    callMock(sessionPath, "EmitSignal", "sssav", logindSession, "Unlock", "", 0);
}

void MockLogind::updateSessionProperty(const char* name, bool value) {
    callMock(sessionPath, "UpdateProperties", "sa{sv}", logindSession, 1, name, "b", static_cast<int>(value));
}

void MockLogind::setLockedHint(bool locked) {
    updateSessionProperty("LockedHint", locked);
}

void MockLogind::setActive(bool active) {
    updateSessionProperty("Active", active);
}

std::vector<MockLogind::Inhibitor> MockLogind::inhibitors() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<Inhibitor> found;
    int result = sd_bus_call_method(bus_.get(), logindService, logindPath, logindManager, "ListInhibitors", &error,
                                    &reply, "");
    sd_bus_error_free(&error);
    check(result, "ListInhibitors");
    check(sd_bus_message_enter_container(reply, 'a', "(ssssuu)"), "ListInhibitors");
    const char *what, *who, *why, *mode;
    std::uint32_t uid, pid;
    while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
        found.push_back({what, who, why, mode});
    sd_bus_message_unref(reply);
    return found;
}

bool MockLogind::waitForInhibitors(std::size_t count) {
    return eventually([&] { return inhibitors().size() == count; });
}

} // namespace orvant::power::testing
