#pragma once

#include "platform/power/LogindBus.h"
#include "platform/system/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvant::power::testing {

// A dbus-daemon of the test's own on a socket in a temporary folder, and python3-dbusmock services on it.
// Never the machine's buses: code under test reaches it through its address.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    sd_bus* bus() const { return bus_.get(); }

    // Runs `python3 -m dbusmock` with `arguments` (reached as both the system and the session bus) and waits
    // until it owns `name`.
    void startMock(const std::string& name, std::vector<std::string> arguments);
    // Calls a method of the org.freedesktop.DBus.Mock interface of `path` on the service `name`.
    void callMock(const char* name, const char* path, const char* method, const char* signature, ...);

private:
    std::filesystem::path directory_;
    std::string address_;
    std::optional<system::ChildProcess> daemon_;
    std::vector<system::ChildProcess> mocks_;
    BusPtr bus_;
};

} // namespace orvant::power::testing
