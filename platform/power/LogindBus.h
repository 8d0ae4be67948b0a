#pragma once

#include <memory>
#include <string>

struct sd_bus;

namespace orvant::power {

// Where the login manager is reached: the system bus, or for tests the bus at `busAddress`.
struct LogindSettings {
    std::string busAddress; // empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS, else its standard socket)
    std::string
        sessionId; // empty: XDG_SESSION_ID, else this process's session, else the user's display session
    // Where the screen saver service is asked when there is no login session: empty, the user's session bus.
    std::string sessionBusAddress;
};

struct BusUnref {
    void operator()(sd_bus* bus) const;
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

// A new connection of its own (sd-bus connections serve one thread at a time); fails with
// PowerPlatformError::busUnavailable.
BusPtr openLogindBus(const LogindSettings& settings);
// The same for the user's session bus (`sessionBusAddress`).
BusPtr openSessionBus(const LogindSettings& settings);

inline constexpr const char* logindService = "org.freedesktop.login1";
inline constexpr const char* logindPath = "/org/freedesktop/login1";
inline constexpr const char* logindManager = "org.freedesktop.login1.Manager";
inline constexpr const char* logindSession = "org.freedesktop.login1.Session";

} // namespace orvant::power
