/*
 * Runs the power assertion manager against fakes for each platform part and checks which sleep
 * locks it holds, when its keep-awake helper runs and when it stops or continues animation
 * processes. Calls on the manager only queue work. A test therefore calls it, lets the hand-run
 * context settle or moves the fake clock, and then reads the result from the fakes. No real time
 * passes, so timer limits are checked to the exact second or millisecond.
 */
#include "platform/power/testing/FakeDisplayControl.h"
#include "platform/power/testing/FakeKeepAwakeLauncher.h"
#include "platform/power/testing/FakeLockState.h"
#include "platform/power/testing/FakeProcessSignaller.h"
#include "platform/power/testing/FakeSleepInhibitor.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "server-core/power/PowerAssertionManager.h"
#include "server-core/tests/FakeSysfs.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using power::HostEvent;

const Supply mains{{"type", "Mains"}, {"online", "1"}};
const Supply unplugged{{"type", "Mains"}, {"online", "0"}};
// The status is fixed at discharging, so the percentage is the only thing a test varies.
Supply battery(int percent) {
    return {{"type", "Battery"}, {"capacity", std::to_string(percent)}, {"status", "Discharging"}};
}

// The order counts: tests compare this list with the held locks by plain equality and also pick
// single entries by index.
const std::vector<std::string> sessionSet{
    "Orvant Active Session (Prevent Display Sleep)", "Orvant Active Session (Prevent User Idle System Sleep)",
    "Orvant Active Session (Prevent System Sleep)", "Orvant Active Session (Network Client Active)"};
// The first and third names are the same text. Refusing that name therefore refuses two locks, and
// a comparison must find it twice.
const std::vector<std::string> standbySet{"Orvant Server Active (Prevent System Sleep while listening)",
                                          "Orvant Server Listening (Network Client Active)",
                                          "Orvant Server Active (Prevent System Sleep while listening)"};
// Kept out of the standby set because it is held only while the display setting is on.
const std::string standbyDisplay = "Orvant Server Active (Prevent Display Sleep while listening)";

// The manager on a context the test runs by hand, with a fake clock and fakes for every platform part.
class PowerAssertionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fields are filled by position, so a change to the order in the platform struct must
        // be followed here. The manager gets a bare pointer to the clock, which must outlive it.
        PowerAssertionPlatform platform{inhibitor, keepAwake, lockState,    display,
                                        processes, &clock,    sysfs.root(), {"xwinwrap", "glmatrix"}};
        manager = PowerAssertionManager::create(platform, context.executor());
        // Process 102 has a target's name as its prefix, which shows whether names are matched
        // whole.
        processes->processes = {{100, {"xwinwrap"}}, {101, {"glmatrix"}}, {102, {"xwinwrap-helper"}}};
    }
    // The manager goes first and the context runs afterwards, so work left queued by its end still
    // finds the clock and the fakes alive.
    void TearDown() override {
        manager.reset();
        context.settle();
    }

    // Lets queued work and due timers run.
    void settle() { context.settle(); }
    // The clock jumps in one step and only then does due work run, so tests step from check to
    // check to see each one separately.
    void advance(std::chrono::nanoseconds by) {
        clock.advance(by);
        context.settle();
    }
    std::vector<std::string> held() const { return inhibitor->heldWho(); }
    // Takes away one held lock per name given, so duplicates are counted: with both sets held,
    // removing the session set leaves all three standby locks in order. A name that is not held is
    // skipped, so an empty result means nothing extra is held, not that the whole set is.
    std::vector<std::string> heldApart(const std::vector<std::string>& set) const {
        std::vector<std::string> rest = held();
        for (const auto& who : set)
            if (auto at = std::find(rest.begin(), rest.end(), who); at != rest.end())
                rest.erase(at);
        return rest;
    }
    bool stopped(pid_t pid) const { return processes->stopped(pid); }

    runtime::testing::ManualContext context;
    runtime::testing::FakeClock clock;
    // Mains power by default, so the battery policy holds nothing back unless a test changes the
    // supplies.
    FakeSysfs sysfs{{{"AC", mains}}};
    std::shared_ptr<power::testing::FakeSleepInhibitor> inhibitor =
        std::make_shared<power::testing::FakeSleepInhibitor>();
    std::shared_ptr<power::testing::FakeKeepAwakeLauncher> keepAwake =
        std::make_shared<power::testing::FakeKeepAwakeLauncher>();
    std::shared_ptr<power::testing::FakeLockState> lockState =
        std::make_shared<power::testing::FakeLockState>();
    std::shared_ptr<power::testing::FakeDisplayControl> display =
        std::make_shared<power::testing::FakeDisplayControl>();
    std::shared_ptr<power::testing::FakeProcessSignaller> processes =
        std::make_shared<power::testing::FakeProcessSignaller>();
    std::shared_ptr<PowerAssertionManager> manager;
};

TEST_F(PowerAssertionManagerTest, SessionsAreCountedAndTheSetHeldUntilTheLastEnds) {
    manager->sessionEnded(); // unmatched: harmless
    settle();
    EXPECT_TRUE(held().empty());

    manager->sessionStarted();
    manager->sessionStarted();
    manager->sessionEnded();
    settle();
    EXPECT_EQ(held(), sessionSet);
    EXPECT_TRUE(manager->hasActiveSessionAssertions());
    EXPECT_EQ(display->blocks(), 1);
    // The indexes follow the session set: 0 is the display lock, 2 the system sleep lock.
    const auto kinds = inhibitor->held();
    EXPECT_EQ(kinds[0].what, power::InhibitWhat::idle);
    EXPECT_EQ(kinds[0].why, "PreventUserIdleDisplaySleep");
    EXPECT_EQ(kinds[2].what, power::InhibitWhat::sleep);

    manager->sessionEnded();
    settle();
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(display->blocks(), 0);
    EXPECT_FALSE(manager->hasActiveSessionAssertions());
    // An end at zero must leave zero, so that the next start makes one and takes the set. Had the
    // count dropped to -1, that start would only bring it back to 0.
    manager->sessionEnded();
    manager->sessionStarted();
    settle();
    EXPECT_EQ(held(), sessionSet) << "the count never went below zero";
}

TEST_F(PowerAssertionManagerTest, AFailedSessionAssertionStaysEmptyUntilTheNextFirstSession) {
    // Only one of the four locks is refused; the other three are still taken.
    inhibitor->refuse = {sessionSet[2]};
    manager->sessionStarted();
    manager->sessionStarted();
    settle();
    EXPECT_EQ(heldApart({sessionSet[0], sessionSet[1], sessionSet[3]}), std::vector<std::string>{});
    inhibitor->refuse.clear();
    // Two sessions are open, so it takes two ends to reach zero. Only the start after that is a
    // first session again and retries the refused lock.
    manager->sessionEnded();
    manager->sessionEnded();
    manager->sessionStarted();
    settle();
    EXPECT_EQ(held(), sessionSet);
}

TEST_F(PowerAssertionManagerTest, TheStandbySetFollowsTheBatteryPolicyWithinOneTick) {
    manager->updatePowerPolicy(true, false, BatterySleepPolicy::keepAwakeAboveThreshold, 30);
    // On battery at 25 percent with a threshold of 30, the start takes nothing.
    sysfs.set({{"AC", unplugged}, {"BAT0", battery(25)}});
    manager->serverStarted();
    settle();
    EXPECT_TRUE(held().empty());
    EXPECT_FALSE(manager->hasActiveServerAssertions());
    EXPECT_EQ(keepAwake->running(), 0);

    // The charge is still 25 percent, so it is mains power alone that allows the set. The manager
    // notices the change only at its next timed check.
    sysfs.set({{"AC", mains}, {"BAT0", battery(25)}});
    advance(9s);
    EXPECT_TRUE(held().empty()) << "the first check comes 10 s after the start";
    advance(1s);
    EXPECT_EQ(held(), standbySet);
    EXPECT_TRUE(manager->hasActiveServerAssertions());
    EXPECT_EQ(keepAwake->running(), 1);
    EXPECT_TRUE(manager->isCaffeinateProcessRunning());

    sysfs.set({{"AC", unplugged}, {"BAT0", battery(25)}});
    advance(14s);
    EXPECT_EQ(held(), standbySet);
    advance(1s);
    EXPECT_TRUE(held().empty()) << "then every 15 s";
    EXPECT_EQ(keepAwake->running(), 0);

    // 31 percent is just above the threshold of 30, so the set returns although the mains are
    // still unplugged.
    sysfs.set({{"AC", unplugged}, {"BAT0", battery(31)}});
    advance(15s);
    EXPECT_EQ(held(), standbySet) << "above the threshold on battery";
}

TEST_F(PowerAssertionManagerTest, StoppingTheServerReleasesTheStandbySetButNotASessions) {
    manager->serverStarted();
    manager->sessionStarted();
    settle();
    // Both sets are held side by side, so releasing one must not touch the other's locks.
    EXPECT_EQ(heldApart(sessionSet), standbySet);

    manager->serverStopped();
    settle();
    EXPECT_EQ(held(), sessionSet);
    EXPECT_EQ(keepAwake->running(), 0);
    EXPECT_FALSE(manager->hasActiveServerAssertions());
    EXPECT_EQ(clock.sleepers(), 0u) << "the policy timer ended";
    manager->sessionEnded();
    settle();
    EXPECT_TRUE(held().empty());
}

TEST_F(PowerAssertionManagerTest, TheDisplaySettingChangesOnlyTheDisplayAssertionAtOnce) {
    manager->updatePowerPolicy(true, true, BatterySleepPolicy::keepAwakeAboveThreshold, 20);
    manager->serverStarted();
    settle();
    EXPECT_EQ(heldApart(standbySet), std::vector<std::string>{standbyDisplay});
    EXPECT_TRUE(manager->isDisplaySleepPreventedOnStandby());
    EXPECT_EQ(display->blocks(), 1);

    // Only the second argument differs from the first call. The clock does not move, so the
    // release comes from the change itself and not from a timed check.
    manager->updatePowerPolicy(true, false, BatterySleepPolicy::keepAwakeAboveThreshold, 20);
    settle();
    EXPECT_EQ(held(), standbySet);
    EXPECT_FALSE(manager->isDisplaySleepPreventedOnStandby());
    EXPECT_EQ(display->blocks(), 0);
    EXPECT_EQ(keepAwake->starts.size(), 1u) << "the running helper is kept";

    // The clock has not moved since the start, so 10 s brings the first check, which finds the
    // helper gone.
    keepAwake->endAll();
    advance(10s);
    EXPECT_EQ(keepAwake->starts.size(), 2u) << "a helper that ended is started again";
}

TEST_F(PowerAssertionManagerTest, AMissingKeepAwakeHelperLeavesTheAssertions) {
    keepAwake->failStarts = true;
    manager->serverStarted();
    settle();
    EXPECT_EQ(held(), standbySet);
    EXPECT_FALSE(manager->isCaffeinateProcessRunning());
}

// Without a system bus every lock is refused and the helper ends at once: the timer's retries come 15 s,
// then twice as long each time after the last attempt, up to every 15 minutes; a change tries at once.
TEST_F(PowerAssertionManagerTest, AStandbySetThatKeepsFailingIsTriedAgainLessAndLessOften) {
    // Two names are enough to refuse all three standby locks, since the first and third share one.
    inhibitor->refuse = {standbySet[0], standbySet[1]};
    const auto started = clock.now();
    std::vector<long> attempts;
    manager->serverStarted();
    settle();
    // Each new helper start counts as one attempt and is noted at the second it happened.
    for (std::size_t seen = 0; clock.now() - started < 3000s;) {
        if (keepAwake->starts.size() > seen) {
            seen = keepAwake->starts.size();
            attempts.push_back(
                std::chrono::duration_cast<std::chrono::seconds>(clock.now() - started).count());
        }
        // The helper is ended before every check, as it would be without a bus; one left running
        // would need no new start.
        keepAwake->endAll();
        advance(clock.now() == started ? 10s : 15s);
    }
    // Checks fall at 10, 25, 40 s and so on. At 10 s the first wait of 15 s is not over, so the
    // second attempt comes at 25. Waits of 30, 60, 120, 240 and 480 s lead to 955; the next would
    // be 960 but is capped at 900, giving 1855 and 2755.
    EXPECT_EQ(attempts, (std::vector<long>{0, 25, 55, 115, 235, 475, 955, 1855, 2755}));
    EXPECT_FALSE(manager->hasActiveServerAssertions());

    inhibitor->refuse.clear();
    // The clock stands at 3010 s and the next timed attempt is not due before 3655, so only the
    // change can explain the set being taken now.
    manager->setPreventSleepWhenServerRunning(true);
    settle();
    EXPECT_EQ(held(), standbySet) << "a change tries at once";
    EXPECT_EQ(keepAwake->running(), 1);
    // One check passes with the helper running before it is ended, and the restart one check later
    // shows that the long waits no longer apply.
    advance(15s);
    keepAwake->endAll();
    advance(15s);
    EXPECT_EQ(keepAwake->running(), 1)
        << "a helper that ended after it held is started again at the next check";
}

TEST_F(PowerAssertionManagerTest, TheThresholdIsClamped) {
    // Values are forced into 5 to 100: 3 becomes 5, 250 becomes 100, and 20 stays. The stored
    // value is readable at once, without settling.
    for (auto [given, stored] : {std::pair{3, 5}, std::pair{250, 100}, std::pair{20, 20}}) {
        manager->updatePowerPolicy(true, false, BatterySleepPolicy::keepAwakeAboveThreshold, given);
        EXPECT_EQ(manager->batteryThresholdPercent(), stored);
    }
}

TEST_F(PowerAssertionManagerTest, ActivityIsDeclaredAtMostEveryTwoSecondsAndOnlyInSessions) {
    manager->declareActivity("Remote User Activity");
    settle();
    EXPECT_EQ(display->activityDeclarations, 0);

    manager->sessionStarted();
    settle();
    const int afterStart = display->activityDeclarations; // the start wakes the display
    // Counted although it directly follows the start, so the wake at the start does not use up the
    // two seconds. The report at 1.5 s is dropped and the one at exactly 2 s counts.
    manager->declareActivity("Remote User Activity");
    advance(1500ms);
    manager->declareActivity("Remote User Activity");
    settle();
    EXPECT_EQ(display->activityDeclarations, afterStart + 1);
    advance(500ms);
    manager->declareActivity("Remote User Activity");
    settle();
    EXPECT_EQ(display->activityDeclarations, afterStart + 2);
    EXPECT_EQ(display->nudges, 0);

    display->asleep = true;
    // Without this wait the report would fall within two seconds of the last one and be dropped.
    advance(2s);
    manager->declareActivity("Remote User Activity");
    settle();
    EXPECT_EQ(display->nudges, 1) << "a sleeping display is woken";
}

TEST_F(PowerAssertionManagerTest, WakingNudgesThePointerOnlyWhenLockedOrAsleep) {
    struct Case {
        bool locked;
        bool asleep;
        int nudges;
    };
    // Locked and asleep together still give one nudge, not two.
    for (const auto& c :
         {Case{false, false, 0}, Case{false, true, 1}, Case{true, false, 1}, Case{true, true, 1}}) {
        lockState->setScreenLocked(c.locked);
        display->asleep = c.asleep;
        display->nudges = 0;
        display->activityDeclarations = 0;
        manager->wakeDisplay();
        settle();
        EXPECT_EQ(display->nudges, c.nudges) << c.locked << c.asleep;
        EXPECT_EQ(display->activityDeclarations, 1);
        EXPECT_EQ(stopped(100), c.locked);
        // Continues the animations for the next case. The wait then lets the delayed second stop
        // of a locked wake come due within its own case.
        manager->setScreensaverDynamicsSuspended(false);
        advance(350ms);
    }
}

TEST_F(PowerAssertionManagerTest, AWakeOnALockedScreenStopsLateAnimationsAfterAMoment) {
    lockState->setScreenLocked(true);
    manager->wakeDisplay();
    settle();
    EXPECT_TRUE(stopped(100));
    // This animation appears after the first stop, so only the second pass, 350 ms after the wake,
    // can catch it.
    processes->processes[103] = {"glmatrix"};
    advance(340ms);
    EXPECT_FALSE(stopped(103));
    advance(10ms);
    EXPECT_TRUE(stopped(103));
}

TEST_F(PowerAssertionManagerTest, LockEventsStopAnimationsOnlyDuringSessionsAndUnlockAlwaysContinues) {
    manager->hostEventOccurred(HostEvent::screenLocked);
    settle();
    EXPECT_FALSE(stopped(100)) << "no session: nothing stops";

    manager->sessionStarted();
    settle();
    manager->hostEventOccurred(HostEvent::screenLocked);
    settle();
    EXPECT_TRUE(stopped(100));
    EXPECT_TRUE(stopped(101));
    EXPECT_FALSE(stopped(102)) << "names match exactly";

    manager->sessionEnded();
    manager->sessionStarted();
    settle();
    EXPECT_FALSE(stopped(100)) << "the last session's end continues them";
    // A stop asked for directly, without a lock event, is also undone by the unlock event.
    manager->setScreensaverDynamicsSuspended(true);
    settle();
    EXPECT_TRUE(stopped(100));
    manager->hostEventOccurred(HostEvent::screenUnlocked);
    settle();
    EXPECT_FALSE(stopped(100));
    EXPECT_FALSE(stopped(101));
}

TEST_F(PowerAssertionManagerTest, ASessionOnALockedScreenStopsAnimationsAndActivityFollowsTheLock) {
    lockState->setScreenLocked(true);
    manager->sessionStarted();
    settle();
    EXPECT_TRUE(stopped(100));

    lockState->setScreenLocked(false); // missed unlock: the next activity report catches up
    manager->declareActivity("Remote User Activity");
    settle();
    EXPECT_FALSE(stopped(100));
    lockState->setScreenLocked(true);
    // Moves past the two-second limit on activity reports, so that the next one is acted on and
    // reads the lock state again.
    advance(2s);
    manager->declareActivity("Remote User Activity");
    settle();
    EXPECT_TRUE(stopped(100));
}

TEST_F(PowerAssertionManagerTest, DestroyingTheManagerReleasesEverything) {
    manager->serverStarted();
    manager->sessionStarted();
    manager->setScreensaverDynamicsSuspended(true);
    settle();
    EXPECT_TRUE(stopped(100));
    // Neither the server nor the session was ended, so destruction alone must release the locks,
    // end the helper, continue the animations and leave no timer waiting.
    manager.reset();
    settle();
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(keepAwake->running(), 0);
    EXPECT_FALSE(stopped(100));
    EXPECT_EQ(clock.sleepers(), 0u);
}

} // namespace
} // namespace orvant
