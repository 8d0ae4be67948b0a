#include "platform/runtime/testing/FakeClock.h"
#include "web-bridge/http/ClientLogThrottle.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;

struct Written {
    int clientLog = 0;
    int hostLog = 0;
};

Written send(ClientLogThrottle& throttle, const std::string& address, int lines) {
    Written written;
    for (int i = 0; i < lines; ++i) {
        const ClientLogThrottle::Admission admission = throttle.admit(address);
        written.clientLog += admission.toClientLog;
        written.hostLog += admission.toHostLog;
    }
    return written;
}

// A page logs its connection's steps (handshake, login, stream, first picture) within a second: the burst
// keeps them all in the host log, and a flood after it gets a line a second.
TEST(ClientLogThrottle, OneAddressGetsABurstThenItsRateInEachLogAndTheNextLineWrittenCountsTheRest) {
    auto clock = std::make_shared<runtime::testing::FakeClock>();
    ClientLogThrottle throttle(clock);
    Written first = send(throttle, "127.0.0.2", 200);
    EXPECT_EQ(first.clientLog, 50);
    EXPECT_EQ(first.hostLog, 10);
    clock->advance(500ms);
    const ClientLogThrottle::Admission early = throttle.admit("127.0.0.2");
    EXPECT_FALSE(early.toHostLog);
    EXPECT_TRUE(early.toClientLog); // five lines refilled
    EXPECT_EQ(early.clientLogLeftOut, 150u);
    clock->advance(500ms);
    const ClientLogThrottle::Admission next = throttle.admit("127.0.0.2");
    EXPECT_TRUE(next.toHostLog);
    EXPECT_EQ(next.hostLogLeftOut, 191u);
    EXPECT_TRUE(next.toClientLog);
    EXPECT_EQ(next.clientLogLeftOut, 0u);
    const Written later = send(throttle, "127.0.0.2", 100);
    EXPECT_EQ(later.clientLog, 8); // ten a second refilled, two taken
    EXPECT_EQ(later.hostLog, 0);
    // Another address has allowances of its own.
    const Written other = send(throttle, "127.0.0.3", 100);
    EXPECT_EQ(other.clientLog, 50);
    EXPECT_EQ(other.hostLog, 10);
}

// One line a second from each of 100 addresses for three seconds.
Written fromManyAddresses(ClientLogThrottle& throttle, runtime::testing::FakeClock& clock) {
    Written total;
    for (int second = 0; second < 3; ++second) {
        for (int address = 1; address <= 100; ++address) {
            const Written written = send(throttle, "10.0.0." + std::to_string(address), 1);
            total.clientLog += written.clientLog;
            total.hostLog += written.hostLog;
        }
        clock.advance(1s);
    }
    return total;
}

TEST(ClientLogThrottle, ManyAddressesWriteAFewHostLogLinesASecondInAllAndShareOneAllowanceBeyondTheTable) {
    auto clock = std::make_shared<runtime::testing::FakeClock>();
    ClientLogThrottle::Limits limits;
    ClientLogThrottle throttle(clock, limits);
    EXPECT_EQ(fromManyAddresses(throttle, *clock).hostLog,
              limits.allHostLogBurst + 2 * limits.allHostLogLinesPerSecond);

    limits.maximumAddresses = 4;
    ClientLogThrottle small(clock, limits);
    // Four addresses of their own, three lines each; the other 96 share one burst and its refills.
    EXPECT_EQ(fromManyAddresses(small, *clock).clientLog, 4 * 3 + 50 + 10 + 10);
    // Addresses not heard from for a minute make room.
    clock->advance(61s);
    EXPECT_EQ(send(small, "10.0.0.200", 60).clientLog, 50);
}

} // namespace
} // namespace orvant
