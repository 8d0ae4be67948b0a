#pragma once

#include "platform/power/DisplayControl.h"
#include "platform/power/HostEvents.h"
#include "platform/power/KeepAwakeProcess.h"
#include "platform/power/ProcessSignaller.h"
#include "platform/power/SleepInhibitor.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/SerialQueue.h"
#include "platform/runtime/Task.h"
#include "server-core/power/BatterySleepPolicy.h"
#include "server-core/power/SessionPowerEvents.h"

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvant {

// The executables that animate a locked screen: animated-wallpaper players and screen-saver hacks.
std::vector<std::string> defaultScreensaverTargets();

// What the manager acts through; the Linux backends, or fakes in tests.
struct PowerAssertionPlatform {
    std::shared_ptr<power::SleepInhibitor> inhibitor;
    std::shared_ptr<power::KeepAwakeProcessLauncher> keepAwake;
    std::shared_ptr<power::HostEvents> hostEvents;
    std::shared_ptr<power::DisplayControl> display;
    std::shared_ptr<power::ProcessSignaller> processes;
    runtime::Clock* clock = &runtime::Clock::system();
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    std::vector<std::string> screensaverTargets = defaultScreensaverTargets();
};

// The one keeper of everything the host does about sleep:
//  - the standby set, held while the server listens and the sleep policy says so (re-decided at once on
//    every change and by a timer 10 s after the start, then every 15 s): inhibitor locks and a keep-awake
//    helper process tied to this process. What could not be taken, or a helper that ended before the
//    next check, is tried again by the timer after 15 s, then after twice as long each time it fails
//    again, up to every 15 minutes: without a system bus it can never succeed;
//  - the session set, held while at least one viewer session runs;
//  - remote input reported as local user activity, at most every 2 s, waking a sleeping display;
//  - the display wake sessions and capture ask for;
//  - the processes animating a locked screen, stopped while a session runs on it and continued after.
//
// Every member is safe from any thread. One lock guards the counters and settings, held for a few
// instructions; every platform call runs on the manager's own serial queue, in the order asked.
class PowerAssertionManager final : public power::HostEventObserver,
                                    public SessionPowerEvents,
                                    public std::enable_shared_from_this<PowerAssertionManager> {
public:
    // The process's manager on the Linux backends: logind, systemd-inhibit, the X display, /proc.
    static PowerAssertionManager& shared();
    // Observes `platform.hostEvents` for screen lock changes.
    static std::shared_ptr<PowerAssertionManager>
    create(PowerAssertionPlatform platform, runtime::Executor executor = runtime::nextExecutor());
    ~PowerAssertionManager() override;

    void serverStarted();
    void serverStopped();
    // Stores the sleep settings (the threshold clamped to 5...100) and re-decides the standby set.
    void updatePowerPolicy(bool preventOnAC, bool preventDisplaySleep, BatterySleepPolicy batteryPolicy,
                           int batteryThresholdPercent);
    void setPreventSleepWhenServerRunning(bool prevent);

    // Every start must be matched by one end; an end without a start is harmless.
    void sessionStarted() override;
    void sessionEnded() override;

    // Remote input: sessions pass "Remote User Activity".
    void declareActivity(const std::string& reason) override;
    // Wakes the display and the lock screen: user activity, and a one-pixel pointer nudge when the screen is
    // locked or the display sleeps; never synthetic key presses.
    void wakeDisplay();
    void setScreensaverDynamicsSuspended(bool suspended);

    bool isScreenLocked() const;
    bool isDisplayAsleep() const;

    // As last applied on the queue.
    bool hasActiveServerAssertions() const;
    bool hasActiveSessionAssertions() const;
    bool isDisplaySleepPreventedOnStandby() const;
    bool isCaffeinateProcessRunning() const;
    int batteryThresholdPercent() const;

    void hostEventOccurred(power::HostEvent event) override;

private:
    enum class AssertionType {
        preventUserIdleDisplaySleep,
        preventUserIdleSystemSleep,
        preventSystemSleep,
        networkClientActive
    };
    struct Assertion {
        AssertionType type;
        const char* name;      // the holder's name the system shows
        const char* logPrefix; // "server standby ", "session " or ""
        std::unique_ptr<power::InhibitorLock> lock;
        std::unique_ptr<power::DisplaySleepBlock> displayBlock;
        bool held() const { return lock != nullptr; }
    };
    struct Settings {
        bool isServerRunning = false;
        bool preventSleepOnAC = true;
        bool preventDisplaySleepWhileRunning = false;
        BatterySleepPolicy batterySleepPolicy = BatterySleepPolicy::keepAwakeAboveThreshold;
        int batteryThresholdPercent = 20;
    };
    struct Applied {
        bool serverAssertions = false;
        bool sessionAssertions = false;
        bool standbyDisplay = false;
        bool keepAwakeRunning = false;
    };

    PowerAssertionManager(PowerAssertionPlatform platform, runtime::Executor executor);

    // Runs `work` on the queue, keeping the manager alive until it has.
    void onQueue(void (PowerAssertionManager::*work)());
    void onQueue(std::function<void(PowerAssertionManager&)> work);

    // What asked for a re-decision of the standby set: a change goes ahead at once, the timer waits out
    // the retry delay that failures set.
    enum class StandbyCheck { change, timer };

    // On the queue only, below.
    void recomputeStandby(StandbyCheck check);
    void recomputeAfterChange() { recomputeStandby(StandbyCheck::change); }
    void acquireStandby(bool preventDisplaySleep, StandbyCheck check);
    bool standbyComplete(bool preventDisplaySleep) const;
    void countStandbyFailure(runtime::Clock::TimePoint attempt);
    void releaseStandby();
    void acquireSessionSet();
    void releaseSessionSet();
    void acquire(Assertion& assertion);
    void release(Assertion& assertion);
    void reportActivity();
    void wake(bool displayAsleep);
    void suspendDynamics();
    void resumeDynamics();
    void publishApplied();

    static runtime::asio::awaitable<void> runPolicyTimer(std::weak_ptr<PowerAssertionManager> manager,
                                                         runtime::Clock* clock, std::stop_token stop);

    const PowerAssertionPlatform platform_;
    const runtime::SerialQueue queue_;

    mutable std::mutex lock_; // guards the fields below; never held across a platform call or a post
    int activeSessions_ = 0;
    Settings settings_;
    std::optional<runtime::Clock::TimePoint> lastActivityReportTime_;
    runtime::Task policyTimer_;
    Applied applied_;

    // The queue's own state.
    std::array<Assertion, 4> standby_;
    std::array<Assertion, 4> session_;
    std::unique_ptr<power::KeepAwakeProcess> keepAwakeProcess_;
    // When the standby set was last taken and not yet found complete (the next timer check counts it as a
    // failure); the failed attempts in a row; when the timer may try again.
    std::optional<runtime::Clock::TimePoint> standbyAttempt_;
    int standbyFailures_ = 0;
    std::optional<runtime::Clock::TimePoint> standbyRetryAt_;
    bool isScreensaverSuspended_ = false;
    std::set<pid_t> suspendedScreensaverPids_;
};

} // namespace orvant
