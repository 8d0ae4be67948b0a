#pragma once

#include "platform/power/testing/PrivateBus.h"

#include <string>
#include <vector>

namespace orvant::power::testing {

// python3-dbusmock's logind template on a private bus, with one session "c1" of this user on "seat0"
// unless told to have none.
class MockLogind {
public:
    enum class Session { none, inactive, active };

    explicit MockLogind(Session session = Session::active);

    const std::string& address() const { return bus_.address(); }
    LogindSettings settings() const { return {address(), "c1", {}}; }
    static constexpr const char* sessionPath = "/org/freedesktop/login1/session/c1";

    void emitPrepareForSleep(bool sleeping);
    void emitLock();
    void emitUnlock();
    void setLockedHint(bool locked);
    void setActive(bool active);

    // (what, who, why, mode) of every inhibitor lock the mock holds.
    struct Inhibitor {
        std::string what, who, why, mode;
    };
    std::vector<Inhibitor> inhibitors();
    // Waits (bounded) until the mock holds `count` inhibitor locks; false when it never does.
    bool waitForInhibitors(std::size_t count);

private:
    void updateSessionProperty(const char* name, bool value);

    PrivateBus bus_;
};

// python3-dbusmock serving org.freedesktop.ScreenSaver on a private bus, GetActive answering `active`.
class MockScreenSaver {
public:
    explicit MockScreenSaver(bool active);

    const std::string& address() const { return bus_.address(); }
    void emitActiveChanged(bool active);

private:
    PrivateBus bus_;
};

} // namespace orvant::power::testing
