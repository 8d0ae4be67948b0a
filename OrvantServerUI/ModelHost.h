#pragma once

#include "OrvantServerCore/BatterySleepPolicy.h"
#include "OrvantServerCore/BatteryStatus.h"

#include <functional>
#include <memory>

namespace orvant {

// What the power manager is told by the model's sleep settings.
struct PowerPolicy {
    bool preventOnAC = true;
    bool preventDisplaySleep = false;
    BatterySleepPolicy batteryPolicy = BatterySleepPolicy::keepAwakeAboveThreshold;
    int batteryThresholdPercent = 20;

    friend bool operator==(const PowerPolicy&, const PowerPolicy&) = default;
};

// The parts of the host the model drives that are not servers: power, launch at login, the session.
// system() wires the process's managers; tests hand in their own functions.
struct ModelHost {
    // Ends observing when dropped.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    std::function<BatteryStatus()> queryBatteryStatus;
    std::function<void(const PowerPolicy&)> updatePowerPolicy;
    std::function<void()> serverStarted;
    std::function<void()> serverStopped;

    std::function<bool()> isAutostartEnabled;
    // Throws the file system's error when launch at login cannot be switched on.
    std::function<void(bool enabled)> setAutostartEnabled;
    // `changed` runs on the model's thread after every switch, whoever made it.
    std::function<std::unique_ptr<Observation>(std::function<void()> changed)> observeAutostart;

    // The login session is not the one on the local seat (a remote desktop session).
    std::function<bool()> isRemoteSession;

    static ModelHost system();
};

} // namespace orvant
