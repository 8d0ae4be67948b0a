#pragma once

#include "platform/power/LogindBus.h"
#include "platform/system/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvant::power::testing {

// A private D-Bus daemon with python3-dbusmock's logind template on it, and one session "c1" of this
// user on "seat0". Never the machine's system bus: backends reach it through settings().
class MockLogind {
public:
    explicit MockLogind(bool sessionActive = true);
    ~MockLogind();
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    const std::string& address() const { return address_; }
    LogindSettings settings() const { return {address_, "c1"}; }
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
    void callMock(const char* path, const char* method, const char* signature, ...);
    void updateSessionProperty(const char* name, bool value);

    std::filesystem::path directory_;
    std::string address_;
    std::optional<system::ChildProcess> daemon_;
    std::optional<system::ChildProcess> mock_;
    BusPtr bus_;
};

} // namespace orvant::power::testing
