#include "platform/power/LogindHostEvents.h"
#include "platform/power/LogindSleepInhibitor.h"
#include "platform/power/testing/FakeDisplayControl.h"
#include "platform/power/testing/FakeLockState.h"
#include "platform/power/testing/FakeProcessSignaller.h"
#include "platform/power/testing/MockLogind.h"
#include "platform/power/testing/ProcessState.h"
#include "platform/runtime/testing/Eventually.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "platform/system/ChildProcess.h"
#include "server-core/power/PowerAssertionManager.h"
#include "server-core/tests/FakeSysfs.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::eventually;
using power::testing::processState;

// The manager on the Linux backends against a mock logind, with a dummy animation process named like a
// real target; only the display is a fake.
TEST(PowerAssertionLogindTest, ALockDuringASessionStopsTheAnimationAndTheUnlockContinuesIt) {
    power::testing::MockLogind logind;
    char pattern[] = "/tmp/orvant-animation-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path directory = pattern;
    // Named for this process alone: the same test of another build tree may run beside it as this user,
    // and a manager signals every own process of a target's name.
    const std::string target = "xwinwrap-" + std::to_string(::getpid());
    fs::copy_file("/usr/bin/sleep", directory / target);
    auto animation = system::ChildProcess::start({directory / target, {"1000"}});

    auto hostEvents = std::make_shared<power::LogindHostEvents>(logind.settings());
    PowerAssertionPlatform platform;
    platform.inhibitor = std::make_shared<power::LogindSleepInhibitor>(logind.settings());
    platform.keepAwake = std::make_shared<power::SystemdInhibitLauncher>(
        power::SystemdInhibitSettings{"/usr/bin/systemd-inhibit", logind.address()});
    platform.hostEvents = hostEvents;
    platform.display = std::make_shared<power::testing::FakeDisplayControl>();
    platform.processes = std::make_shared<power::ProcProcessSignaller>();
    platform.screensaverTargets = {target};
    auto manager = PowerAssertionManager::create(platform);

    manager->sessionStarted();
    EXPECT_TRUE(logind.waitForInhibitors(4)) << "the session set holds four locks";
    // Just started, the animation may still be running its start-up on a loaded machine; it then sleeps.
    EXPECT_TRUE(eventually([&] { return processState(animation.pid()) == "S"; }));

    logind.emitLock();
    EXPECT_TRUE(eventually([&] { return processState(animation.pid()) == "T"; }));
    EXPECT_TRUE(manager->isScreenLocked());
    logind.emitUnlock();
    EXPECT_TRUE(eventually([&] { return processState(animation.pid()) == "S"; }));

    manager->serverStarted();
    EXPECT_TRUE(logind.waitForInhibitors(8)) << "three standby locks and the keep-awake helper's";
    manager->serverStopped();
    manager->sessionEnded();
    EXPECT_TRUE(logind.waitForInhibitors(0));
    manager.reset();
    animation.terminate();
    fs::remove_all(directory);
}

// The real keep-awake helpers, each start remembered with its process ID and the test clock's second.
class RecordingLauncher final : public power::KeepAwakeProcessLauncher {
public:
    RecordingLauncher(const std::string& busAddress, runtime::Clock& clock)
        : real_(power::SystemdInhibitSettings{"/usr/bin/systemd-inhibit", busAddress})
        , clock_(clock)
        , origin_(clock.now()) {}

    std::unique_ptr<power::KeepAwakeProcess> start(const std::string& who, const std::string& why) override {
        auto process = real_.start(who, why);
        const auto second = std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - origin_).count();
        starts.emplace_back(second, process->pid());
        return process;
    }

    std::vector<std::pair<long, pid_t>> starts;

private:
    power::SystemdInhibitLauncher real_;
    runtime::Clock& clock_;
    runtime::Clock::TimePoint origin_;
};

// The standby set on the real inhibitor and helper over a bus given by address, on a clock and context the
// test runs by hand.
class StandbyOnTheBus {
public:
    explicit StandbyOnTheBus(const std::string& busAddress)
        : launcher(std::make_shared<RecordingLauncher>(busAddress, clock)) {
        PowerAssertionPlatform platform;
        platform.inhibitor =
            std::make_shared<power::LogindSleepInhibitor>(power::LogindSettings{busAddress, {}, {}});
        platform.keepAwake = launcher;
        platform.hostEvents = std::make_shared<power::testing::FakeLockState>();
        platform.display = std::make_shared<power::testing::FakeDisplayControl>();
        platform.processes = std::make_shared<power::testing::FakeProcessSignaller>();
        platform.clock = &clock;
        platform.powerSupplyRoot = sysfs.root();
        manager = PowerAssertionManager::create(platform, context.executor());
    }
    ~StandbyOnTheBus() {
        manager.reset();
        context.settle();
    }

    // Runs the policy timer's checks (10 s after the start, then every 15 s) until `until`; before each,
    // waits for the helper started last to have ended when `helpersEnd`, or to run when not.
    void runChecksUntil(std::chrono::seconds until, bool helpersEnd) {
        const auto origin = clock.now();
        for (auto step = 10s; clock.now() - origin < until; step = 15s) {
            context.settle();
            if (!launcher->starts.empty()) {
                const pid_t last = launcher->starts.back().second;
                ASSERT_TRUE(eventually([&] {
                    const std::string state = processState(last);
                    return helpersEnd ? state == "Z" || state.empty() : state == "S";
                })) << "helper "
                    << last;
            }
            clock.advance(step);
        }
        context.settle();
    }

    runtime::testing::ManualContext context;
    runtime::testing::FakeClock clock;
    FakeSysfs sysfs{{{"AC", {{"type", "Mains"}, {"online", "1"}}}}};
    std::shared_ptr<RecordingLauncher> launcher;
    std::shared_ptr<PowerAssertionManager> manager;
};

std::vector<long> startSeconds(const RecordingLauncher& launcher) {
    std::vector<long> seconds;
    for (const auto& [second, pid] : launcher.starts)
        seconds.push_back(second);
    return seconds;
}

// No system bus: logind refuses every lock and systemd-inhibit ends at once, so the timer's attempts
// thin out instead of starting a helper and logging the refusals at every check.
TEST(PowerAssertionLogindTest, WithoutASystemBusTheStandbySetIsTriedLessAndLessOften) {
    StandbyOnTheBus standby("unix:path=/nonexistent/orvant-test/system_bus_socket");
    standby.manager->serverStarted();
    standby.runChecksUntil(1000s, true);
    EXPECT_EQ(startSeconds(*standby.launcher), (std::vector<long>{0, 25, 55, 115, 235, 475, 955}));
    EXPECT_FALSE(standby.manager->hasActiveServerAssertions());
    EXPECT_FALSE(standby.manager->isCaffeinateProcessRunning());
}

// With logind there: three locks and one helper that holds its own, kept for an hour of checks.
TEST(PowerAssertionLogindTest, WithLogindTheStandbySetIsTakenOnceAndKept) {
    power::testing::MockLogind logind;
    StandbyOnTheBus standby(logind.address());
    standby.manager->serverStarted();
    standby.context.settle();
    ASSERT_TRUE(logind.waitForInhibitors(4)) << "three standby locks and the keep-awake helper's";
    standby.runChecksUntil(3600s, false);
    EXPECT_EQ(startSeconds(*standby.launcher), std::vector<long>{0});
    EXPECT_EQ(logind.inhibitors().size(), 4u);
    EXPECT_TRUE(standby.manager->isCaffeinateProcessRunning());
    standby.manager->serverStopped();
    standby.context.settle();
    EXPECT_TRUE(logind.waitForInhibitors(0));
}

} // namespace
} // namespace orvant
