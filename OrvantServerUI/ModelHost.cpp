/*
 * Fills a ModelHost with functions that forward to the process's shared power and auto-launch
 * managers, which are looked up at each call. Observing autostart takes two objects: one passes
 * the manager's notice to the callback, the other owns it and ties the registration to its own
 * lifetime. The caller ends observing by destroying the pointer it was given.
 */
#include "OrvantServerUI/ModelHost.h"

#include "OrvantServerCore/AutoLaunchManager.h"
#include "OrvantServerCore/PowerAssertionManager.h"
#include "platform/power/LoginSession.h"


namespace orvant {

namespace {

class AutostartObservation final : public ModelHost::Observation, public AutoLaunchObserver {
public:
    explicit AutostartObservation(std::function<void()> changed)
        : changed_(std::move(changed)) {}
    // Calls back directly, with no thread switch of its own.
    void autoLaunchDidChange() override { changed_(); }

private:
    std::function<void()> changed_;
};

// The observers are held weakly by the manager; this keeps the observer alive and unregisters it.
class AutostartRegistration final : public ModelHost::Observation {
public:
    explicit AutostartRegistration(std::shared_ptr<AutostartObservation> observer)
        : observer_(std::move(observer)) {
        AutoLaunchManager::shared().addObserver(observer_);
    }
    // Members are destroyed after this body, so the pointer still names the registered observer.
    ~AutostartRegistration() override { AutoLaunchManager::shared().removeObserver(observer_.get()); }

private:
    std::shared_ptr<AutostartObservation> observer_;
};

} // namespace

ModelHost ModelHost::system() {
    ModelHost host;
    host.queryBatteryStatus = [] {
        // Qualified because the plain name would find the ModelHost member instead of the free
        // function.
        return orvant::queryBatteryStatus();
    };
    host.updatePowerPolicy = [](const PowerPolicy& policy) {
        // The first two arguments are both bool, so swapping them would still compile.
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
        return AutoLaunchManager::shared().isEnabled();
    };
    host.setAutostartEnabled = [](bool enabled) {
        AutoLaunchManager::shared().setEnabled(enabled);
    };
    host.observeAutostart = [](std::function<void()> changed) -> std::unique_ptr<Observation> {
        return std::make_unique<AutostartRegistration>(
            std::make_shared<AutostartObservation>(std::move(changed)));
    };
    host.isRemoteSession = power::isRemoteLoginSession;
    return host;
}

} // namespace orvant
