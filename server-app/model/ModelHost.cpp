/*
 * Builds the table of callables through which the model reaches the process's services: power,
 * autostart, passwords, keys, display access, network and relay. Filling the table calls none of
 * them; a service is reached when its entry is called. The two entries that watch for changes
 * return an Observation that the caller must keep for as long as it wants to be notified. The two
 * that prepare keys report failure as text instead of throwing.
 */
#include "server-app/model/ModelHost.h"

#include "edition/AppEditionConfig.h"
#include "edition/ApplicationId.h"
#include "platform/discovery/PathMonitorSource.h"
#include "platform/discovery/SourceHandle.h"
#include "platform/power/LoginSession.h"
#include "platform/x11/DisplayAccess.h"
#include "rendezvous/DeviceID.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/PasswordManager.h"
#include "rendezvous/RendezvousClient.h"
#include "security/PKCS12TLSIdentityLoader.h"
#include "server-app/model/SecretClipboard.h"
#include "server-core/power/AutoLaunchManager.h"
#include "server-core/power/PowerAssertionManager.h"
#include "web-bridge/BlockingWork.h"


namespace orvant {

namespace {

// Passes the manager's notice on to a plain callback. The callback is called unchecked, so it must
// not be empty: an empty std::function throws.
class AutostartObservation final : public ModelHost::Observation, public AutoLaunchObserver {
public:
    explicit AutostartObservation(std::function<void()> changed)
        : changed_(std::move(changed)) {}
    void autoLaunchDidChange() override { changed_(); }

private:
    std::function<void()> changed_;
};

// The observers are held weakly by the manager; this keeps the observer alive and unregisters it.
class AutostartRegistration final : public ModelHost::Observation {
public:
    explicit AutostartRegistration(std::shared_ptr<AutostartObservation> observer)
        : observer_(std::move(observer)) {
        // The member already shares ownership here. With only the manager's weak reference, the
        // observer would be gone as soon as the caller's temporary pointer was.
        processAutoLaunch().addObserver(observer_);
    }
    // The destructor body runs before members are destroyed, so the pointer passed here still
    // refers to a live observer.
    ~AutostartRegistration() override { processAutoLaunch().removeObserver(observer_.get()); }

private:
    std::shared_ptr<AutostartObservation> observer_;
};

// Ties the source handle to the Observation given to the caller: dropping one destroys the other.
class PathMonitorObservation final : public ModelHost::Observation {
public:
    explicit PathMonitorObservation(std::unique_ptr<SourceHandle> handle)
        : handle_(std::move(handle)) {}

private:
    std::unique_ptr<SourceHandle> handle_;
};

} // namespace

AutoLaunchManager& processAutoLaunch() {
    // Built on the first call and shared from then on, so observers register with the same manager
    // that the autostart entries query and switch.
    static AutoLaunchManager instance({std::string(applicationId()), {}});
    return instance;
}

ModelHost ModelHost::system() {
    ModelHost host;
    host.queryBatteryStatus = [] {
        // The qualification is needed: inside this member function the bare name would find the
        // ModelHost member instead of the free function.
        return orvant::queryBatteryStatus();
    };
    host.updatePowerPolicy = [](const PowerPolicy& policy) {
        PowerAssertionManager::shared().updatePowerPolicy(policy.preventOnAC, policy.preventDisplaySleep,
                                                          policy.batteryPolicy,
                                                          policy.batteryThresholdPercent);
    };
    host.serverStarted = [] {
        PowerAssertionManager::shared().serverStarted();
    };
    host.serverStopped = [] {
        PowerAssertionManager::shared().serverStopped();
    };
    host.isAutostartEnabled = [] {
        return processAutoLaunch().isEnabled();
    };
    host.setAutostartEnabled = [](bool enabled) {
        processAutoLaunch().setEnabled(enabled);
    };
    host.observeAutostart = [](std::function<void()> changed) -> std::unique_ptr<Observation> {
        // Discarding the returned pointer removes the observer at once.
        return std::make_unique<AutostartRegistration>(
            std::make_shared<AutostartObservation>(std::move(changed)));
    };
    host.isRemoteSession = power::isRemoteLoginSession;
    host.regenerateTemporaryPassword = [](bool preserve) {
        PasswordManager::shared().regenerateTemporaryPassword(preserve);
    };
    host.revokeSessionResumeTokens = [] {
        PasswordManager::shared().revokeSessionResumeTokens();
    };
    host.resetFailedAttempts = [] {
        PasswordManager::shared().resetFailedAttempts();
    };
    host.onSessionDisconnected = [] {
        PasswordManager::shared().onSessionDisconnected();
    };
    host.readPermissions = [] {
        // Probes on each call and keeps no result, so a caller sees a change in access only by
        // asking again.
        auto access = x11::probeDisplayAccess();
        return DisplayPermissions{access.canInjectInput, access.canReadScreen};
    };
    host.ensureTLSIdentity = [](std::string_view label) -> std::optional<std::string> {
        try {
            // Called for its effect, with the identity itself ignored. An empty optional means
            // success; a failure gives the directory, a colon and the reason.
            PKCS12TLSIdentityLoader::getOrCreateDefaultIdentity(label);
            return std::nullopt;
        } catch (const std::exception& error) {
            return PKCS12TLSIdentityLoader::defaultDirectory().string() + ": " + error.what();
        }
    };
    host.ensureHostIdentityKey = []() -> std::optional<std::string> {
        // Taken outside the try block because the handler needs it to name the key file.
        HostIdentityManager& keys = HostIdentityManager::shared();
        try {
            keys.getOrCreatePrivateKey();
            return std::nullopt;
        } catch (const std::exception& error) {
            return keys.keyFileURL().string() + ": " + error.what();
        }
    };
    host.runInBackground = [](std::function<void()> work) {
        // post never runs the work inside this call, so the caller continues at once and the work
        // must deliver its own result.
        boost::asio::post(blockingThreads(), std::move(work));
    };
    host.copySecretToClipboard = orvant::copySecretToClipboard;
    host.detectNetworkInterfaces = [] {
        return rankNetworkInterfaces(InterfaceListing::system());
    };
    host.startPathMonitor = [](std::function<void()> changed) -> std::unique_ptr<Observation> {
        // The new status is dropped: the callback says only that something changed, and the
        // receiver has to query whatever it needs again.
        auto handle = PathMonitorSource::system()->start([changed = std::move(changed)](PathStatus) {
            changed();
        });
        return std::make_unique<PathMonitorObservation>(std::move(handle));
    };
    host.groupedDeviceID = [] {
        return DeviceID::current().formatted();
    };
    host.isRelayConfigured = [] {
        // True as soon as one URL is configured; it says nothing about whether a relay can be
        // reached.
        return !AppEditionConfig::configuredRendezvousServerURLs().empty();
    };
    host.setRelayHosting = [](bool hosting) {
        if (hosting) {
            RendezvousClient::shared().startHost(DeviceID::current());
        } else {
            RendezvousClient::shared().disconnect();
        }
    };
    return host;
}

} // namespace orvant
