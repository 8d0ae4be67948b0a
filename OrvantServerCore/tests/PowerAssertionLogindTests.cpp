/*
 * Runs the power manager through a session with a screen lock in the middle, watching two things
 * from outside: how many inhibitor locks the mock logind has given out, and the state the kernel
 * reports for the animation process. Signals and processes take their own time, so changes are
 * polled for instead of being read once.
 */
#include "OrvantServerCore/PowerAssertionManager.h"
#include "platform/power/LogindHostEvents.h"
#include "platform/power/LogindSleepInhibitor.h"
#include "platform/power/testing/FakeDisplayControl.h"
#include "platform/power/testing/MockLogind.h"
#include "platform/system/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives the kernel's one-letter state, such as S for sleeping or T for stopped, or an empty string
// when the process is gone.
std::string processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may itself contain ')' or spaces, so the search runs from the end.
    // In "42 (xwinwrap) S 1" the last ')' is at 12 and the state at 14.
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

// Waits (bounded) for what the real bus, daemon and processes do in their own time.
template <class Ready> bool eventually(Ready ready) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms))
        if (ready())
            return true;
    return false;
}

// The manager on the Linux backends against a mock logind, with a dummy animation process named like a
// real target; only the display is a fake.
TEST(PowerAssertionLogindTest, ALockDuringASessionStopsTheAnimationAndTheUnlockContinuesIt) {
    power::testing::MockLogind logind;
    char pattern[] = "/tmp/orvant-animation-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path directory = pattern;
    // Running sleep from a copy gives the process the name listed in screensaverTargets below.
    fs::copy_file("/usr/bin/sleep", directory / "xwinwrap");
    auto animation = system::ChildProcess::start({directory / "xwinwrap", {"1000"}});

    auto hostEvents = std::make_shared<power::LogindHostEvents>(logind.settings());
    PowerAssertionPlatform platform;
    platform.inhibitor = std::make_shared<power::LogindSleepInhibitor>(logind.settings());
    platform.keepAwake = std::make_shared<power::SystemdInhibitLauncher>(
        power::SystemdInhibitSettings{"/usr/bin/systemd-inhibit", logind.address()});
    platform.hostEvents = hostEvents;
    platform.display = std::make_shared<power::testing::FakeDisplayControl>();
    platform.processes = std::make_shared<power::ProcProcessSignaller>();
    platform.screensaverTargets = {"xwinwrap"};
    auto manager = PowerAssertionManager::create(platform);

    manager->sessionStarted();
    EXPECT_TRUE(logind.waitForInhibitors(4)) << "the session set holds four locks";
    // A session alone must leave the animation running; only the lock stops it.
    EXPECT_EQ(processState(animation.pid()), "S");

    logind.emitLock();
    EXPECT_TRUE(eventually([&] { return processState(animation.pid()) == "T"; }));
    EXPECT_TRUE(manager->isScreenLocked());
    logind.emitUnlock();
    EXPECT_TRUE(eventually([&] { return processState(animation.pid()) == "S"; }));

    manager->serverStarted();
    // The session's four locks are still held: 4 + 3 + 1 = 8.
    EXPECT_TRUE(logind.waitForInhibitors(8)) << "three standby locks and the keep-awake helper's";
    manager->serverStopped();
    manager->sessionEnded();
    EXPECT_TRUE(logind.waitForInhibitors(0));
    // Dropped while the mock logind and the animation still exist.
    manager.reset();
    animation.terminate();
    fs::remove_all(directory);
}

} // namespace
} // namespace orvant
