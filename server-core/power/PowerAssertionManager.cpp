/*
 * Keeps the machine and its display awake for a listening server and for running sessions, and
 * pauses lock-screen animations while someone is connected. Public calls change counters or
 * settings under the lock, then post work to the serial queue, which takes or releases the
 * assertions and copies the outcome back under the lock for the getters. Standby work reads the
 * settings when it runs, so a late job applies the newest values. A timer on the same queue
 * repeats the standby decision to follow the battery and to retry what failed.
 */
#include "server-core/power/PowerAssertionManager.h"

#include "platform/log/Logger.h"
#include "platform/power/LogindSleepInhibitor.h"
#include "platform/power/NoDisplayControl.h"
#include "platform/power/x11/X11DisplayControl.h"
#include "platform/x11/X11Connection.h"
#include "server-core/power/BatteryStatus.h"

#include <csignal>
#include <functional>

namespace orvant {
namespace {

using namespace std::chrono_literals;

constexpr Logger logger("local.orvant.server", "PowerAssertion");

// The retry delays are only looked at when a timer check runs, so the check period is also the
// finest step a retry can have.
constexpr auto firstPolicyCheck = 10s;
constexpr auto policyCheckPeriod = 15s;
constexpr auto longestStandbyRetryDelay = std::chrono::seconds(15min);
constexpr auto activityReportInterval = 2s;
constexpr auto lockedWakeRecheck = 350ms;

} // namespace

std::vector<std::string> defaultScreensaverTargets() {
    // Animated wallpapers drawn into the root window, and xscreensaver's most-used animated hacks.
    return {"xwinwrap", "komorebi", "glmatrix", "xmatrix", "glslideshow", "flurry", "phosphor", "fireworkx"};
}

// The positions in `standby_` matter: the first three are taken together, index 3 is the optional
// display assertion, and the name at index 0 is also handed to the keep-awake helper. `platform_`
// must stay declared before `queue_`, because the queue's initializer reads the clock from it
// after the move.
PowerAssertionManager::PowerAssertionManager(PowerAssertionPlatform platform, runtime::Executor executor)
    : platform_(std::move(platform))
    , queue_("Orvant.PowerAssertion", executor, *platform_.clock)
    , standby_{Assertion{AssertionType::preventSystemSleep,
                         "Orvant Server Active (Prevent System Sleep while listening)", "server standby ",
                         nullptr, nullptr},
               Assertion{AssertionType::networkClientActive,
                         "Orvant Server Listening (Network Client Active)", "server standby ", nullptr,
                         nullptr},
               Assertion{AssertionType::preventUserIdleSystemSleep,
                         "Orvant Server Active (Prevent System Sleep while listening)", "server standby ",
                         nullptr, nullptr},
               Assertion{AssertionType::preventUserIdleDisplaySleep,
                         "Orvant Server Active (Prevent Display Sleep while listening)", "server standby ",
                         nullptr, nullptr}}
    , session_{Assertion{AssertionType::preventUserIdleDisplaySleep,
                         "Orvant Active Session (Prevent Display Sleep)", "", nullptr, nullptr},
               Assertion{AssertionType::preventUserIdleSystemSleep,
                         "Orvant Active Session (Prevent User Idle System Sleep)", "", nullptr, nullptr},
               Assertion{AssertionType::preventSystemSleep, "Orvant Active Session (Prevent System Sleep)",
                         "session ", nullptr, nullptr},
               Assertion{AssertionType::networkClientActive, "Orvant Active Session (Network Client Active)",
                         "session ", nullptr, nullptr}} {}

PowerAssertionManager& PowerAssertionManager::shared() {
    // Destroyed at exit, which continues any animation process still stopped and releases every lock.
    static const std::shared_ptr<PowerAssertionManager> manager = [] {
        PowerAssertionPlatform platform;
        platform.inhibitor = std::make_shared<power::LogindSleepInhibitor>(power::LogindSettings{});
        platform.keepAwake = std::make_shared<power::SystemdInhibitLauncher>(power::SystemdInhibitSettings{});
        platform.hostEvents = power::HostEvents::system();
        try {
            platform.display = std::make_shared<power::X11DisplayControl>(x11::X11Connection::open("power"));
        } catch (const std::exception& error) {
            logger.error("No display to keep awake: {}", error.what());
            platform.display = std::make_shared<power::NoDisplayControl>();
        }
        platform.processes = std::make_shared<power::ProcProcessSignaller>();
        return create(std::move(platform));
    }();
    return *manager;
}

std::shared_ptr<PowerAssertionManager> PowerAssertionManager::create(PowerAssertionPlatform platform,
                                                                     runtime::Executor executor) {
    // The constructor is private, so make_shared cannot be used. Registering as an observer has to
    // wait until a shared_ptr owns the object, which is not yet so inside the constructor.
    std::shared_ptr<PowerAssertionManager> manager(new PowerAssertionManager(std::move(platform), executor));
    manager->platform_.hostEvents->addObserver(manager);
    return manager;
}

// The cleanup is called directly and not posted, since shared_from_this() throws once the last
// owner is gone. Observing ends first, and the timer is moved out so that it is cancelled without
// holding the lock. Animations are continued here because a process left stopped by SIGSTOP would
// stay frozen after the host exits.
PowerAssertionManager::~PowerAssertionManager() {
    platform_.hostEvents->removeObserver(this);
    runtime::Task timer;
    {
        std::lock_guard guard(lock_);
        timer = std::exchange(policyTimer_, {});
    }
    if (timer.isValid())
        timer.cancel();
    // Nothing else runs on the queue for a manager that is being destroyed.
    resumeDynamics();
    keepAwakeProcess_.reset();
}

void PowerAssertionManager::onQueue(void (PowerAssertionManager::*work)()) {
    queue_.async([self = shared_from_this(), work] { ((*self).*work)(); });
}

void PowerAssertionManager::onQueue(std::function<void(PowerAssertionManager&)> work) {
    queue_.async([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

// Server and policy.

void PowerAssertionManager::serverStarted() {
    {
        std::lock_guard guard(lock_);
        settings_.isServerRunning = true;
    }
    // Posted before the timer is looked at, so a repeated start still re-decides the standby set
    // even though it returns early below.
    onQueue(&PowerAssertionManager::recomputeAfterChange);
    {
        std::lock_guard guard(lock_);
        if (policyTimer_.isValid())
            return;
    }
    // The timer gets a weak pointer, so it does not keep the manager alive, and the clock
    // separately, so it can sleep without holding the manager.
    runtime::Task::Body body =
        std::bind_front(&PowerAssertionManager::runPolicyTimer, weak_from_this(), platform_.clock);
    runtime::Task timer = runtime::Task::spawn(queue_.strand(), std::move(body));
    {
        std::lock_guard guard(lock_);
        // Checked a second time because the lock was free while the task was spawned; two
        // concurrent starts can both get this far, and just one timer may be kept.
        if (!policyTimer_.isValid()) {
            policyTimer_ = std::move(timer);
            return;
        }
    }
    timer.cancel(); // another start won the race
}

void PowerAssertionManager::serverStopped() {
    runtime::Task timer;
    {
        std::lock_guard guard(lock_);
        // The timer is taken and the flag cleared under one lock, so a timer check that is already
        // under way or queued either sees the server as running before the recompute below, or
        // releases the set itself.
        timer = std::exchange(policyTimer_, {});
        settings_.isServerRunning = false;
    }
    if (timer.isValid())
        timer.cancel();
    onQueue(&PowerAssertionManager::recomputeAfterChange);
}

void PowerAssertionManager::updatePowerPolicy(bool preventOnAC, bool preventDisplaySleep,
                                              BatterySleepPolicy batteryPolicy, int batteryThresholdPercent) {
    {
        std::lock_guard guard(lock_);
        settings_.preventSleepOnAC = preventOnAC;
        settings_.preventDisplaySleepWhileRunning = preventDisplaySleep;
        settings_.batterySleepPolicy = batteryPolicy;
        settings_.batteryThresholdPercent = std::clamp(batteryThresholdPercent, 5, 100);
    }
    onQueue(&PowerAssertionManager::recomputeAfterChange);
}

void PowerAssertionManager::setPreventSleepWhenServerRunning(bool prevent) {
    {
        std::lock_guard guard(lock_);
        settings_.preventSleepOnAC = prevent;
    }
    onQueue(&PowerAssertionManager::recomputeAfterChange);
}

runtime::asio::awaitable<void>
PowerAssertionManager::runPolicyTimer(std::weak_ptr<PowerAssertionManager> manager, runtime::Clock* clock,
                                      std::stop_token stop) {
    co_await clock->sleep(firstPolicyCheck, stop);
    for (;;) {
        // `self` goes out of scope before the next sleep, so the manager can be destroyed between
        // checks; the loop then ends at its next wake-up.
        if (auto self = manager.lock())
            self->recomputeStandby(StandbyCheck::timer); // the timer runs on the manager's queue
        else
            co_return;
        co_await clock->sleep(policyCheckPeriod, stop);
    }
}

void PowerAssertionManager::recomputeStandby(StandbyCheck check) {
    // Works on a copy, so the lock is free during the battery reading and the platform calls. When
    // several changes are queued, each job applies the latest settings, and the later ones find
    // little left to do.
    Settings settings;
    {
        std::lock_guard guard(lock_);
        settings = settings_;
    }
    if (!settings.isServerRunning) {
        releaseStandby();
    } else {
        const BatteryStatus battery = queryBatteryStatus(platform_.powerSupplyRoot);
        if (shouldPreventSleep(battery, settings.preventSleepOnAC, settings.batterySleepPolicy,
                               settings.batteryThresholdPercent)) {
            acquireStandby(settings.preventDisplaySleepWhileRunning, check);
        } else {
            releaseStandby();
            logger.info("Released server standby sleep assertions due to battery policy (AC={}, bat={}%, "
                        "threshold={}%)",
                        battery.powerSource == PowerSourceType::acPower, battery.currentPercent,
                        settings.batteryThresholdPercent);
        }
    }
    publishApplied();
}

void PowerAssertionManager::acquireStandby(bool preventDisplaySleep, StandbyCheck check) {
    const auto now = platform_.clock->now();
    // A helper that has ended must be dropped first: completeness is judged by the pointer alone,
    // so a dead one would otherwise count as held and never be replaced.
    if (keepAwakeProcess_ && !keepAwakeProcess_->isRunning()) {
        logger.error("Background keep-awake helper PID {} ended: {}", keepAwakeProcess_->pid(),
                     keepAwakeProcess_->endReason());
        keepAwakeProcess_.reset();
    }
    // Turning the display setting off releases this one assertion and leaves the rest of the set
    // in place.
    if (!preventDisplaySleep)
        release(standby_[3]);
    if (standbyComplete(preventDisplaySleep)) {
        // Whatever ends after this is simply taken again at the next check.
        standbyAttempt_.reset();
        standbyFailures_ = 0;
        standbyRetryAt_.reset();
        return;
    }
    if (check == StandbyCheck::timer) {
        // An attempt still recorded here means the set was incomplete at the check after it.
        // Taking it out of the optional counts it once, however many checks pass while the delay
        // runs. A change skips this block, so it neither counts a failure nor waits.
        if (standbyAttempt_)
            countStandbyFailure(*std::exchange(standbyAttempt_, std::nullopt));
        if (standbyRetryAt_ && now < *standbyRetryAt_)
            return;
    }
    // Recorded even when everything below succeeds; the next check that finds the set complete
    // clears it. This is how a helper that starts but ends soon afterwards counts as a failure.
    standbyAttempt_ = now;
    // Assertions already held are skipped, so a retry asks only for what is lacking.
    for (std::size_t index = 0; index < 3; ++index)
        acquire(standby_[index]);
    if (preventDisplaySleep)
        acquire(standby_[3]);
    if (keepAwakeProcess_)
        return;
    // The helper keeps the reason it was started with until the set is next released.
    const std::string why = preventDisplaySleep
                                ? "the remote-desktop host keeps the machine and its display awake"
                                : "the remote-desktop host keeps the machine awake";
    // A failed launch leaves the pointer null, which makes the set incomplete and brings the
    // timer's retry; the locks taken above stay held.
    try {
        keepAwakeProcess_ = platform_.keepAwake->start(standby_[0].name, why);
        logger.info("Started background keep-awake helper PID {} ({})", keepAwakeProcess_->pid(), why);
    } catch (const std::exception& error) {
        logger.error("Could not launch auxiliary keep-awake helper: {}", error.what());
    }
}

bool PowerAssertionManager::standbyComplete(bool preventDisplaySleep) const {
    const bool assertionsHeld = standby_[0].held() && standby_[1].held() && standby_[2].held() &&
                                (!preventDisplaySleep || standby_[3].held());
    return assertionsHeld && keepAwakeProcess_ != nullptr;
}

// The attempt made at `attempt` still lacked something at the next timer check.
void PowerAssertionManager::countStandbyFailure(runtime::Clock::TimePoint attempt) {
    // The first failure gives 15 * 1 = 15 s, the next 30, then 60, 120, 240 and 480; the seventh
    // gives 15 * 64 = 960, cut to 900. Capping the exponent at 6 keeps the shift in range however
    // long the failures go on. The delay runs from the attempt and not from this check, so after a
    // first failure the 15 s are already over and the retry follows in the same check.
    const std::chrono::seconds delay = std::min<std::chrono::seconds>(
        policyCheckPeriod * (1 << std::min(standbyFailures_, 6)), longestStandbyRetryDelay);
    ++standbyFailures_;
    standbyRetryAt_ = attempt + delay;
    logger.error(
        "Could not keep the machine awake (failed attempts in a row: {}); the next attempt comes {} s "
        "after the last",
        standbyFailures_, delay.count());
}

// Clearing the failure record as well lets the next acquisition begin without an old delay.
// Calling this with nothing held changes nothing.
void PowerAssertionManager::releaseStandby() {
    keepAwakeProcess_.reset();
    for (auto& assertion : standby_)
        release(assertion);
    standbyAttempt_.reset();
    standbyFailures_ = 0;
    standbyRetryAt_.reset();
}

// Sessions.

void PowerAssertionManager::sessionStarted() {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        // The old count is compared, so just the step from 0 to 1 takes the session set. Later
        // sessions share it but still wake the display below.
        first = activeSessions_++ == 0;
    }
    if (first)
        onQueue(&PowerAssertionManager::acquireSessionSet);
    wakeDisplay();
    if (isScreenLocked()) {
        logger.info("Remote session started while screen is locked — suspending screensaver dynamics");
        onQueue(&PowerAssertionManager::suspendDynamics);
    }
}

void PowerAssertionManager::sessionEnded() {
    bool last = false;
    {
        std::lock_guard guard(lock_);
        // A count of 0 or 1 both end at 0 and post the release, so an unmatched end cannot make
        // the count negative. Releasing what is not held does nothing.
        if (activeSessions_ >= 2) {
            --activeSessions_;
        } else {
            activeSessions_ = 0;
            last = true;
        }
    }
    if (last) {
        onQueue(&PowerAssertionManager::releaseSessionSet);
        onQueue(&PowerAssertionManager::resumeDynamics);
    }
}

void PowerAssertionManager::acquireSessionSet() {
    for (auto& assertion : session_)
        acquire(assertion);
    publishApplied();
}

void PowerAssertionManager::releaseSessionSet() {
    for (auto& assertion : session_)
        release(assertion);
    publishApplied();
}

// Assertions.

namespace {

const char* typeName(int type) {
    // Indexed by the enum's numeric value, so the order must follow AssertionType and both must
    // change together.
    static constexpr const char* names[] = {"PreventUserIdleDisplaySleep", "PreventUserIdleSystemSleep",
                                            "PreventSystemSleep", "NetworkClientActive"};
    return names[type];
}

} // namespace

void PowerAssertionManager::acquire(Assertion& assertion) {
    if (assertion.held())
        return;
    const char* type = typeName(static_cast<int>(assertion.type));
    // Sleep itself, or the session's idle action; a display assertion also stops the display's blanking.
    const bool holdsSleep = assertion.type == AssertionType::preventSystemSleep ||
                            assertion.type == AssertionType::networkClientActive;
    // The lock goes into the assertion last, because held() looks at nothing else. If blocking
    // display sleep throws, the local lock is destroyed on the way out and the assertion stays
    // unheld, ready for another try, instead of appearing complete without its display part.
    try {
        auto lock = platform_.inhibitor->inhibit(
            holdsSleep ? power::InhibitWhat::sleep : power::InhibitWhat::idle, assertion.name, type);
        if (assertion.type == AssertionType::preventUserIdleDisplaySleep)
            assertion.displayBlock = platform_.display->preventDisplaySleep();
        assertion.lock = std::move(lock);
        logger.info("Created {}{} assertion", assertion.logPrefix, type);
    } catch (const std::exception& error) {
        assertion.displayBlock.reset();
        logger.error("Failed to create {}{} assertion: {}", assertion.logPrefix, type, error.what());
    }
}

void PowerAssertionManager::release(Assertion& assertion) {
    if (!assertion.held())
        return;
    assertion.lock.reset();
    assertion.displayBlock.reset();
    logger.info("Released {}{} assertion", assertion.logPrefix, typeName(static_cast<int>(assertion.type)));
}

void PowerAssertionManager::publishApplied() {
    const auto anyHeld = [](const auto& assertions, std::size_t count) {
        return std::any_of(assertions.begin(), assertions.begin() + static_cast<std::ptrdiff_t>(count),
                           [](const Assertion& assertion) { return assertion.held(); });
    };
    // The first value covers just the three system assertions; the standby display one is reported
    // on its own. All of it is gathered before locking, since isRunning() is a platform call.
    Applied applied{anyHeld(standby_, 3), anyHeld(session_, session_.size()), standby_[3].held(),
                    keepAwakeProcess_ && keepAwakeProcess_->isRunning()};
    std::lock_guard guard(lock_);
    applied_ = applied;
}

bool PowerAssertionManager::hasActiveServerAssertions() const {
    std::lock_guard guard(lock_);
    return applied_.serverAssertions;
}

bool PowerAssertionManager::hasActiveSessionAssertions() const {
    std::lock_guard guard(lock_);
    return applied_.sessionAssertions;
}

bool PowerAssertionManager::isDisplaySleepPreventedOnStandby() const {
    std::lock_guard guard(lock_);
    return applied_.standbyDisplay;
}

bool PowerAssertionManager::isCaffeinateProcessRunning() const {
    std::lock_guard guard(lock_);
    return applied_.keepAwakeRunning;
}

// Read from the settings and not from the applied state, so a new threshold shows at once, before
// the queue has acted on it.
int PowerAssertionManager::batteryThresholdPercent() const {
    std::lock_guard guard(lock_);
    return settings_.batteryThresholdPercent;
}

// Activity and the display.

bool PowerAssertionManager::isScreenLocked() const {
    return platform_.hostEvents->isScreenLocked();
}

bool PowerAssertionManager::isDisplayAsleep() const {
    return platform_.display->isDisplayAsleep();
}

void PowerAssertionManager::declareActivity(const std::string& reason) {
    const auto now = platform_.clock->now();
    {
        std::lock_guard guard(lock_);
        // Input without a session is dropped. After a report at 10.0 s, input at 11.9 s is dropped
        // and input at 12.0 s goes through. Dropped input does not move the time, so steady input
        // still yields a report every 2 s; setting it under the same lock stops two threads from
        // both reporting.
        if (activeSessions_ == 0 ||
            (lastActivityReportTime_ && now - *lastActivityReportTime_ < activityReportInterval))
            return;
        lastActivityReportTime_ = now;
    }
    logger.debug("Declaring user activity: {}", reason);
    onQueue(&PowerAssertionManager::reportActivity);
}

void PowerAssertionManager::reportActivity() {
    const bool locked = isScreenLocked();
    // Makes up for a lock or unlock that passed without its event being acted on. On a locked
    // screen where no animation was stopped the flag stays false, so each report searches again
    // and catches one that started later.
    if (locked != isScreensaverSuspended_) {
        if (locked)
            suspendDynamics();
        else
            resumeDynamics();
    }
    // Read before declaring: the declaration itself turns the display on.
    const bool asleep = platform_.display->isDisplayAsleep();
    platform_.display->declareUserActivity();
    // Passes on the state read earlier, because asking again after the declaration could find the
    // display already on and skip the pointer nudge.
    if (asleep)
        wake(true);
}

void PowerAssertionManager::wakeDisplay() {
    // The display is asked when the job runs, not when it is posted, so earlier queued work is
    // taken into account.
    onQueue([](PowerAssertionManager& self) { self.wake(self.platform_.display->isDisplayAsleep()); });
}

void PowerAssertionManager::wake(bool displayAsleep) {
    logger.info(
        "Waking display and lock screen via user activity and cursor movement (no synthetic keys)...");
    platform_.display->declareUserActivity();
    const bool locked = isScreenLocked();
    // An unlocked screen with its display on gets no nudge, so the pointer does not jump under a
    // user at work.
    if (locked || displayAsleep)
        platform_.display->nudgePointer();
    if (!locked)
        return;
    logger.info("Screen is locked during wakeDisplay — suspending screensaver dynamics");
    suspendDynamics();
    // Catches animation processes the lock screen starts a moment later.
    queue_.asyncAfter(lockedWakeRecheck, [manager = weak_from_this()] {
        // The screen may have been unlocked during the 350 ms, and stopping animations then would
        // leave them frozen with no unlock event to follow. The weak pointer keeps this delayed
        // job from prolonging the manager's life.
        if (auto self = manager.lock(); self && self->isScreenLocked())
            self->suspendDynamics();
    });
}

// Lock-screen animations.

void PowerAssertionManager::setScreensaverDynamicsSuspended(bool suspended) {
    onQueue(suspended ? &PowerAssertionManager::suspendDynamics : &PowerAssertionManager::resumeDynamics);
}

// May run repeatedly, as the lock event, session start and wake can each ask for it: stopping a
// stopped process has no further effect, and the set holds each PID once.
void PowerAssertionManager::suspendDynamics() {
    const auto& targets = platform_.screensaverTargets;
    for (pid_t pid : platform_.processes->find(targets)) {
        if (platform_.processes->send(pid, SIGSTOP, targets)) {
            suspendedScreensaverPids_.insert(pid);
            logger.info("Suspended dynamic screensaver process PID {}", pid);
        }
    }
    // Follows the whole set and not just this pass, so a search that finds nothing new does not
    // forget processes stopped before.
    isScreensaverSuspended_ = !suspendedScreensaverPids_.empty();
}

void PowerAssertionManager::resumeDynamics() {
    // With nothing stopped by this manager, matching processes get no signal at all.
    if (!isScreensaverSuspended_ && suspendedScreensaverPids_.empty())
        return;
    const auto& targets = platform_.screensaverTargets;
    for (pid_t pid : suspendedScreensaverPids_)
        if (platform_.processes->send(pid, SIGCONT, targets))
            logger.info("Resumed dynamic screensaver process PID {}", pid);
    // Also continues matching processes that are not in the set. SIGCONT does not disturb one that
    // is already running, so the overlap with the first loop does no harm.
    for (pid_t pid : platform_.processes->find(targets))
        platform_.processes->send(pid, SIGCONT, targets);
    // Cleared even where a signal could not be sent, so a PID whose process has gone is not kept
    // and later tried against an unrelated process.
    suspendedScreensaverPids_.clear();
    isScreensaverSuspended_ = false;
}

// Locking matters only while a session runs, but unlocking resumes without asking for one, so
// animations stopped for a session that has just ended are continued too. The work is posted
// because the set of stopped PIDs belongs to the queue.
void PowerAssertionManager::hostEventOccurred(power::HostEvent event) {
    if (event == power::HostEvent::screenLocked) {
        bool sessions = false;
        {
            std::lock_guard guard(lock_);
            sessions = activeSessions_ > 0;
        }
        if (sessions) {
            logger.info("System notification: screen locked — suspending dynamic screensaver");
            onQueue(&PowerAssertionManager::suspendDynamics);
        }
    } else if (event == power::HostEvent::screenUnlocked) {
        logger.info("System notification: screen unlocked — resuming dynamic screensaver");
        onQueue(&PowerAssertionManager::resumeDynamics);
    }
}

} // namespace orvant
