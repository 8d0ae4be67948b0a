#pragma once

#include "server-app/model/NetworkInterfaces.h"
#include "server-core/power/BatterySleepPolicy.h"
#include "server-core/power/BatteryStatus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// The two rights the host needs on the display: to inject input and to read the screen.
struct DisplayPermissions {
    bool accessibility = false;
    bool screenRecording = false;

    friend bool operator==(const DisplayPermissions&, const DisplayPermissions&) = default;
};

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

    // The password manager, on the model's thread: the temporary password, resume tokens, lock-out.
    std::function<void(bool preservePreviousGracePeriod)> regenerateTemporaryPassword;
    std::function<void()> revokeSessionResumeTokens;
    std::function<void()> resetFailedAttempts;
    std::function<void()> onSessionDisconnected;

    // Off the model's thread: what the display allows this process.
    std::function<DisplayPermissions()> readPermissions;
    // Off the model's thread: none when the TLS identity with this label exists, or was made now; else why
    // it can be neither loaded nor made, naming the file (one that is there but cannot be read safely is
    // never replaced).
    std::function<std::optional<std::string>(std::string_view label)> ensureTLSIdentity;
    // Off the model's thread: none when the host identity key (browsers' signatures, the relay proof)
    // exists or was made now; else why not, naming the file, which is kept.
    std::function<std::optional<std::string>()> ensureHostIdentityKey;
    // Runs blocking work (key derivation, file writes, probes) off the model's thread.
    std::function<void(std::function<void()>)> runInBackground;
    // The server-address candidates, best first (on the model's thread; quick).
    std::function<std::vector<NetworkInterfaceInfo>()> detectNetworkInterfaces;
    // Calls `changed` from a thread of its own whenever the interfaces or their addresses change.
    std::function<std::unique_ptr<Observation>(std::function<void()> changed)> startPathMonitor;
    // This host's device ID in its grouped form ("123 456 789").
    std::function<std::string()> groupedDeviceID;
    // Registers the host on the relay nodes by its device ID, or leaves them and ends every relay session.
    std::function<void(bool hosting)> setRelayHosting;
    // A relay node is configured for this host (none when the deployment's are placeholders); fixed for
    // the process.
    std::function<bool()> isRelayConfigured;

    // Puts a secret on the clipboard, marked so that clipboard managers and the viewers' clipboard sync
    // leave it alone.
    std::function<void(const std::string& secret)> copySecretToClipboard;

    static ModelHost system();
};

class AutoLaunchManager;
// The process's launch at login, under the build's application id: one for the model and the browser
// sessions, so that each is told when the other switches it.
AutoLaunchManager& processAutoLaunch();

} // namespace orvant
