#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/x11/DisplayAccess.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/testing/TestDisplay.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace orvant::x11 {
namespace {

TEST(DisplayAccessTest, TheTestDisplayAllowsInputAndCapture) {
    auto display = testing::TestDisplay::open();
    EXPECT_EQ(probeDisplayAccess(), (DisplayAccess{true, true}));
}

TEST(DisplayAccessTest, AnUnreachableDisplayAllowsNothing) {
    // A local display number no server listens on: the socket is missing, nothing leaves the machine.
    EXPECT_EQ(probeDisplayAccess(":64999"), (DisplayAccess{false, false}));
}

// Without XAUTHORITY, libXau builds the authority file's name in a static buffer at every connection: the
// probes, the role connections and the display checks, from different threads at once, must not race on it
// (ThreadSanitizer reports the race in XauFileName otherwise).
TEST(DisplayAccessTest, ConnectionsOpenedFromSeveralThreadsAtOnceEachReachTheDisplay) {
    auto display = testing::TestDisplay::open();
    const EnvironmentOverride withoutAuthority{{"XAUTHORITY", nullptr}};
    std::vector<std::jthread> threads;
    std::atomic<int> reached{0};
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&reached, thread] {
            for (int round = 0; round < 8; ++round) {
                const bool ok = thread % 2 == 0 ? probeDisplayAccess().canReadScreen
                                                : X11Connection::open("opening-test") != nullptr && confirmDisplay();
                reached += ok ? 1 : 0;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(reached.load(), 32);
}

} // namespace
} // namespace orvant::x11
