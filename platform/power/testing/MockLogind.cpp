/*
 * Drives python3-dbusmock services on a private bus so that tests can play the login manager and
 * the screen saver. The constructors start a mock and shape it; after that the emit and set
 * methods send it requests, and the mock sends the signals that code under test listens for. Such
 * a request waits for the mock's reply and throws when it fails. Inhibitor locks go the other way
 * and are read back from the mock.
 */
#include "platform/power/testing/MockLogind.h"

#include "platform/runtime/testing/Eventually.h"

#include <stdexcept>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace orvant::power::testing {

MockLogind::MockLogind(Session session) {
    bus_.startMock(logindService, {"--system", "--template", "logind"});
    if (session != Session::none)
        bus_.callMock(logindService, logindPath, "AddSession", "ssusb", "c1", "seat0",
                      static_cast<std::uint32_t>(::getuid()), "orvant",
                      static_cast<int>(session == Session::active));
}

void MockLogind::emitPrepareForSleep(bool sleeping) {
    // The signal's arguments travel as an array of variants: its length, then type and value of
    // each element. sd-bus reads a `b` from the variadic list as an int.
    bus_.callMock(logindService, logindPath, "EmitSignal", "sssav", logindManager, "PrepareForSleep", "b", 1,
                  "b", static_cast<int>(sleeping));
}

void MockLogind::emitLock() {
    bus_.callMock(logindService, sessionPath, "EmitSignal", "sssav", logindSession, "Lock", "", 0);
}

void MockLogind::emitUnlock() {
    bus_.callMock(logindService, sessionPath, "EmitSignal", "sssav", logindSession, "Unlock", "", 0);
}

void MockLogind::updateSessionProperty(const char* name, bool value) {
    bus_.callMock(logindService, sessionPath, "UpdateProperties", "sa{sv}", logindSession, 1, name, "b",
                  static_cast<int>(value));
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
    const int result = sd_bus_call_method(bus_.bus(), logindService, logindPath, logindManager,
                                          "ListInhibitors", &error, &reply, "");
    sd_bus_error_free(&error);
    std::vector<Inhibitor> found;
    if (result < 0 || sd_bus_message_enter_container(reply, 'a', "(ssssuu)") < 0) {
        // Accepts null, so this also covers a call that failed without a reply.
        sd_bus_message_unref(reply);
        throw std::runtime_error("mock logind: ListInhibitors failed");
    }
    // The strings belong to the reply, so each row is copied before the reply is released.
    const char *what, *who, *why, *mode;
    std::uint32_t uid, pid;
    while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
        found.push_back({what, who, why, mode});
    sd_bus_message_unref(reply);
    return found;
}

bool MockLogind::waitForInhibitors(std::size_t count) {
    return orvant::testing::eventually([&] { return inhibitors().size() == count; });
}

namespace {
constexpr const char* screenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* screenSaverPath = "/org/freedesktop/ScreenSaver";
} // namespace

MockScreenSaver::MockScreenSaver(bool active) {
    bus_.startMock(screenSaver, {screenSaver, screenSaverPath, screenSaver});
    // The mock runs this text as the method's Python body, hence the capitals in `ret = True`. The
    // answer stays fixed: a later `emitActiveChanged` sends the signal alone.
    const std::string answer = std::string("ret = ") + (active ? "True" : "False");
    bus_.callMock(screenSaver, screenSaverPath, "AddMethod", "sssss", screenSaver, "GetActive", "", "b",
                  answer.c_str());
}

void MockScreenSaver::emitActiveChanged(bool active) {
    bus_.callMock(screenSaver, screenSaverPath, "EmitSignal", "sssav", screenSaver, "ActiveChanged", "b", 1,
                  "b", static_cast<int>(active));
}

} // namespace orvant::power::testing
