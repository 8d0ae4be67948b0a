/*
 * Checks the power code against real processes and buses: mock services on a private bus,
 * systemd-inhibit, and copies of `sleep`. Host events reach a recording observer through a main
 * queue installed here, which sets a flag while it runs work so that the observer can tell where
 * it was called. Effects come from other processes and threads, so the tests mostly poll or wait
 * with a limit before they check. The signaller test needs root and is skipped without it.
 */
#include "platform/power/HostEventHub.h"
#include "platform/power/KeepAwakeProcess.h"
#include "platform/power/LogindHostEvents.h"
#include "platform/power/LogindSleepInhibitor.h"
#include "platform/power/PowerPlatformError.h"
#include "platform/power/ProcessSignaller.h"
#include "platform/power/testing/MockLogind.h"
#include "platform/power/testing/ProcessState.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/SerialQueue.h"
#include "platform/runtime/testing/Eventually.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/testing/EnvironmentOverride.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orvant::power {
namespace {

using orvant::EnvironmentOverride;
using orvant::testing::eventually;
using testing::processState;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Thread-local, so a callback on another thread sees false even while the queue is busy.
thread_local bool onMainQueue = false;

// Marks the main queue's work so observers can check where they are called.
class MarkedMainQueue : public ::testing::Environment {
public:
    void SetUp() override {
        runtime::MainQueue::install([](runtime::MainQueue::Work work) {
            // Static, so all work shares one queue; a queue for each call could let events
            // overtake each other.
            static const runtime::SerialQueue queue("test main");
            queue.async([work = std::move(work)] {
                onMainQueue = true;
                work();
                onMainQueue = false;
            });
        });
    }
};
// Registered during static initialisation, so the queue is installed before the first test runs.
// GoogleTest owns and deletes the object.
const auto* const mainQueueEnvironment = ::testing::AddGlobalTestEnvironment(new MarkedMainQueue);

class RecordingObserver final : public HostEventObserver {
public:
    void hostEventOccurred(HostEvent event) override {
        std::lock_guard guard(lock_);
        events_.push_back(event);
        // One call off the main queue makes this false for good.
        allOnMain_ = allOnMain_ && onMainQueue;
        changed_.notify_all();
    }
    // The events so far once there are `count` of them (ten seconds at most).
    std::vector<HostEvent> waitFor(std::size_t count) {
        std::unique_lock guard(lock_);
        // On a timeout the events so far are returned, so a missing event shows as a failed
        // comparison and not as a hang.
        changed_.wait_for(guard, 10s, [&] { return events_.size() >= count; });
        return events_;
    }
    bool allOnMain() {
        std::lock_guard guard(lock_);
        return allOnMain_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<HostEvent> events_;
    bool allOnMain_ = true;
};

bool reachesState(pid_t pid, const std::string& wanted) {
    return eventually([&] { return processState(pid) == wanted; });
}

// A zombie counts as dead: it no longer runs, and its entry in /proc stays until a parent collects
// it.
bool isDead(pid_t pid) {
    const std::string state = processState(pid);
    return state.empty() || state == "Z";
}

TEST(LogindSleepInhibitorTest, EachLockIsOneInhibitorThatEndsWhenReleased) {
    testing::MockLogind logind;
    LogindSleepInhibitor inhibitor(logind.settings());

    auto sleepLock = inhibitor.inhibit(InhibitWhat::sleep, "Orvant Active Session (Prevent System Sleep)",
                                       "PreventSystemSleep");
    auto idleLock =
        inhibitor.inhibit(InhibitWhat::idle, "Orvant Active Session (Prevent User Idle System Sleep)",
                          "PreventUserIdleSystemSleep");
    ASSERT_TRUE(logind.waitForInhibitors(2));
    const auto held = logind.inhibitors();
    // The indexes rely on the mock listing locks in the order they were taken.
    EXPECT_EQ(held[0].what, "sleep");
    EXPECT_EQ(held[0].who, "Orvant Active Session (Prevent System Sleep)");
    EXPECT_EQ(held[0].why, "PreventSystemSleep");
    EXPECT_EQ(held[0].mode, "block");
    EXPECT_EQ(held[1].what, "idle");

    sleepLock.reset();
    ASSERT_TRUE(logind.waitForInhibitors(1));
    EXPECT_EQ(logind.inhibitors()[0].what, "idle");
    idleLock.reset();
    EXPECT_TRUE(logind.waitForInhibitors(0));
}

TEST(LogindSleepInhibitorTest, AnUnreachableBusIsAnError) {
    // Construction stands outside the EXPECT_THROW: the error is due when a lock is asked for, not
    // before.
    LogindSleepInhibitor inhibitor({"unix:path=/nonexistent/orvant-bus", {}, {}});
    EXPECT_THROW(inhibitor.inhibit(InhibitWhat::sleep, "who", "why"), PowerPlatformError);
}

TEST(LogindHostEventsTest, SleepLockAndActivityReachTheObserverOnTheMainQueue) {
    // Starts inactive so that the first `setActive(true)` below is a change.
    testing::MockLogind logind(testing::MockLogind::Session::inactive);
    LogindHostEvents events(logind.settings());
    EXPECT_EQ(events.sessionPath(), testing::MockLogind::sessionPath);
    auto observer = std::make_shared<RecordingObserver>();
    events.addObserver(observer);
    EXPECT_FALSE(events.isScreenLocked());

    logind.emitPrepareForSleep(true);
    logind.emitPrepareForSleep(false);
    logind.emitLock();
    // Signals arrive asynchronously, so the lock state is read only after the third event is in.
    ASSERT_EQ(observer->waitFor(3).size(), 3u);
    EXPECT_TRUE(events.isScreenLocked());
    logind.setLockedHint(true); // already locked: no second event
    logind.emitUnlock();
    // The screen is unlocked by now, so the hint alone has to lock it, without a Lock signal.
    logind.setLockedHint(true);
    logind.setActive(true);
    logind.setActive(true); // no change, no event
    logind.setLockedHint(false);

    // Nine calls give seven events, as two of them change nothing. Comparing the whole list also
    // checks the order, and a surplus event in between would shift it.
    const std::vector<HostEvent> expected{HostEvent::willSleep,     HostEvent::didWake,
                                          HostEvent::screenLocked,  HostEvent::screenUnlocked,
                                          HostEvent::screenLocked,  HostEvent::sessionActive,
                                          HostEvent::screenUnlocked};
    EXPECT_EQ(observer->waitFor(expected.size()), expected);
    EXPECT_FALSE(events.isScreenLocked());
    EXPECT_TRUE(observer->allOnMain());
}

TEST(LogindHostEventsTest, AnUnreachableBusReportsNothingAndAnUnlockedScreen) {
    LogindHostEvents events(
        {"unix:path=/nonexistent/orvant-bus", {}, "unix:path=/nonexistent/orvant-session-bus"});
    EXPECT_TRUE(events.sessionPath().empty());
    EXPECT_FALSE(events.isScreenLocked());
}

TEST(LogindHostEventsTest, WithoutALoginSessionTheScreenSaverServiceGivesTheLockState) {
    // The settings below name no session, so one inherited from the login that runs the tests must
    // not take its place.
    const EnvironmentOverride noInheritedSession{{"XDG_SESSION_ID", nullptr}};
    testing::MockLogind logind(testing::MockLogind::Session::none);
    testing::MockScreenSaver screenSaver(true);
    LogindHostEvents events({logind.address(), {}, screenSaver.address()});
    EXPECT_TRUE(events.sessionPath().empty());
    // No ActiveChanged has been sent yet, so this has to come from the service's current state.
    EXPECT_TRUE(events.isScreenLocked());
    auto observer = std::make_shared<RecordingObserver>();
    events.addObserver(observer);

    screenSaver.emitActiveChanged(false);
    screenSaver.emitActiveChanged(true);
    EXPECT_EQ(observer->waitFor(2), (std::vector{HostEvent::screenUnlocked, HostEvent::screenLocked}));
    EXPECT_TRUE(events.isScreenLocked());
}

TEST(HostEventHubTest, AnObserverThatIsGoneOrRemovedIsSkipped) {
    HostEventHub hub;
    auto kept = std::make_shared<RecordingObserver>();
    auto removed = std::make_shared<RecordingObserver>();
    auto dropped = std::make_shared<RecordingObserver>();
    hub.addObserver(kept);
    hub.addObserver(removed);
    hub.addObserver(dropped);
    hub.removeObserver(removed.get());
    // Shows that the hub holds no owning reference; with one, the observer would survive the
    // reset.
    std::weak_ptr<RecordingObserver> droppedWeak = dropped;
    dropped.reset();

    hub.setScreenLocked(true);
    // Repeats the current state, so it must not publish a second event.
    hub.setScreenLocked(true);
    hub.publish(HostEvent::didWake);
    EXPECT_EQ(kept->waitFor(2), (std::vector{HostEvent::screenLocked, HostEvent::didWake}));
    // A count of 0 does not wait: this looks at what has arrived by the time `kept` has both
    // events.
    EXPECT_TRUE(removed->waitFor(0).empty());
    EXPECT_TRUE(droppedWeak.expired());
}

// The host starts systemd-inhibit, which runs a sleep child. SIGKILL gives the host no chance to
// clean up, so the lock and both descendants have to go without its help.
TEST(SystemdInhibitLauncherTest, TheHelperHoldsALockAndDiesWithTheHost) {
    testing::MockLogind logind;
    const fs::path pidFile = fs::temp_directory_path() / ("orvant-keep-awake-" + std::to_string(::getpid()));
    system::ChildProcessLaunch launch;
    // Found beside the running test binary, whatever the working directory is.
    launch.program = fs::read_symlink("/proc/self/exe").parent_path() / "OrvantKeepAwakeHost";
    launch.arguments = {logind.address(), pidFile.string()};
    auto host = system::ChildProcess::start(launch);

    ASSERT_TRUE(logind.waitForInhibitors(1));
    const auto held = logind.inhibitors();
    EXPECT_EQ(held[0].what, "sleep:idle");
    EXPECT_EQ(held[0].who, "Orvant keep-awake test");
    EXPECT_EQ(held[0].mode, "block");
    // The helper takes its lock before it starts its child, and maybe before the host has written the file.
    eventually([&] { return fs::exists(pidFile); });
    // The host writes the file under another name and then renames it, so once it exists it is
    // complete.
    pid_t helper = 0;
    std::ifstream(pidFile) >> helper;
    fs::remove(pidFile);
    ASSERT_GT(helper, 0);
    pid_t sleeper = 0;
    // The helper may not have started its child yet; an empty list leaves `sleeper` at 0 and the
    // poll goes on.
    eventually([&] {
        std::ifstream("/proc/" + std::to_string(helper) + "/task/" + std::to_string(helper) + "/children") >>
            sleeper;
        return sleeper > 0;
    });
    ASSERT_GT(sleeper, 0) << "systemd-inhibit runs its sleep child";

    ::kill(host.pid(), SIGKILL);
    EXPECT_EQ(host.communicate().exitStatus, 128 + SIGKILL);
    EXPECT_TRUE(logind.waitForInhibitors(0));
    // The result is ignored because the two checks below tell which process survived.
    eventually([&] { return isDead(helper) && isDead(sleeper); });
    EXPECT_TRUE(isDead(helper));
    EXPECT_TRUE(isDead(sleeper));
}

// A helper that ended (here at once: no system bus answers) once stayed a zombie until its owner next asked.
TEST(SystemdInhibitLauncherTest, AHelperThatEndsIsReapedAtOnce) {
    power::SystemdInhibitLauncher launcher(
        power::SystemdInhibitSettings{"/usr/bin/systemd-inhibit", "unix:path=/nonexistent/orvant-test/bus"});
    auto helper = launcher.start("Orvant reaping test", "reaping");
    const pid_t pid = helper->pid();
    // The helper is asked nothing until its process is gone, since `isRunning` might itself
    // collect it and hide a zombie. An empty state is stricter than `isDead`: not even a zombie
    // may be left.
    EXPECT_TRUE(eventually([&] { return processState(pid).empty(); })) << "state " << processState(pid);
    EXPECT_FALSE(helper->isRunning());
    EXPECT_NE(helper->endReason().find("exit status "), std::string::npos) << helper->endReason();
}

// Copies of `sleep` under chosen names, one of them run as another user.
class ProcessSignallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to start a process of another user";
        char pattern[] = "/tmp/orvant-signals-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // mkdtemp lets only the owner in, but user 65534 has to reach the copy to run it.
        fs::permissions(directory_, fs::perms::all);
        // The kernel's short process name holds 15 characters, so both copies show there as
        // `orvant-animator`. A signaller that went by that name or by a prefix would take the
        // lookalike for the target.
        for (const std::string& name : {names[0], names[0] + "-helper"})
            fs::copy_file("/usr/bin/sleep", directory_ / name);
        target_ = start(directory_ / names[0], {"1000"});
        lookalike_ = start(directory_ / (names[0] + "-helper"), {"1000"});
        // setpriv changes the user and then replaces itself with the copy, so the pid stays the
        // same.
        foreign_ = start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                              (directory_ / names[0]).string(), "1000"});
        ASSERT_TRUE(reachesState(foreign_->pid(), "S"));
        // If setpriv were still running here, a refusal could be due to the name and would prove
        // nothing about the user.
        ASSERT_TRUE(fs::read_symlink("/proc/" + std::to_string(foreign_->pid()) + "/exe").filename() == names[0]);
    }
    // Runs after a skipped SetUp too, when no child was started and no folder was made.
    void TearDown() override {
        for (auto* child : {&target_, &lookalike_, &foreign_})
            child->reset();
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    static std::optional<system::ChildProcess> start(const fs::path& program,
                                                     std::vector<std::string> arguments) {
        return system::ChildProcess::start({program, std::move(arguments)});
    }

    // A name of this process's own: the same test of another build tree may run beside it as this user.
    const std::vector<std::string> names{"orvant-animator-" + std::to_string(::getpid())};
    fs::path directory_;
    std::optional<system::ChildProcess> target_, lookalike_, foreign_;
};

TEST_F(ProcessSignallerTest, OnlyOwnProcessesWithTheExactNameAreFoundAndSignalled) {
    ProcProcessSignaller signaller;
    EXPECT_EQ(signaller.find(names), std::vector<pid_t>{target_->pid()});

    EXPECT_TRUE(signaller.send(target_->pid(), SIGSTOP, names));
    EXPECT_TRUE(reachesState(target_->pid(), "T"));
    EXPECT_TRUE(signaller.send(target_->pid(), SIGCONT, names));
    EXPECT_TRUE(reachesState(target_->pid(), "S"));

    EXPECT_FALSE(signaller.send(lookalike_->pid(), SIGSTOP, names));
    // The test runs as root, which the kernel would normally let signal this process, so the
    // refusal has to come from the signaller itself.
    EXPECT_FALSE(signaller.send(foreign_->pid(), SIGSTOP, names));
    // A false result alone would not show that nothing was sent, so both must still be sleeping.
    EXPECT_EQ(processState(lookalike_->pid()), "S");
    EXPECT_EQ(processState(foreign_->pid()), "S");
}

} // namespace
} // namespace orvant::power
