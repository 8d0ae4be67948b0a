/*
 * Drives a ClientLogThrottle with a fake clock and counts the lines it admits to the client log
 * and to the host log. Time passes only when a test advances the clock, so refills come out as
 * exact numbers. The first test follows a single address through burst, refill and left-out
 * counts; the second spreads lines over more addresses than the table holds.
 */
#include "OrvantWebBridge/ClientLogThrottle.h"
#include "platform/runtime/testing/FakeClock.h"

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
        // Each flag adds 0 or 1 to its sum.
        written.clientLog += admission.toClientLog;
        written.hostLog += admission.toHostLog;
    }
    return written;
}

TEST(ClientLogThrottle, OneAddressGetsABurstThenItsRateAndOneHostLogLineASecondThatCountsTheRest) {
    auto clock = std::make_shared<runtime::testing::FakeClock>();
    ClientLogThrottle throttle(clock);
    Written first = send(throttle, "127.0.0.2", 200);
    EXPECT_EQ(first.clientLog, 50);
    EXPECT_EQ(first.hostLog, 1);
    clock->advance(500ms);
    const ClientLogThrottle::Admission early = throttle.admit("127.0.0.2");
    EXPECT_FALSE(early.toHostLog);
    EXPECT_TRUE(early.toClientLog); // five lines refilled
    // 200 lines less the burst of 50: the refused ones are reported with the next line admitted.
    EXPECT_EQ(early.clientLogLeftOut, 150u);
    clock->advance(500ms);
    const ClientLogThrottle::Admission next = throttle.admit("127.0.0.2");
    EXPECT_TRUE(next.toHostLog);
    // 199 of the first 200 lines, and the one sent half a second later.
    EXPECT_EQ(next.hostLogLeftOut, 200u);
    EXPECT_TRUE(next.toClientLog);
    // The early line already reported the 150, so the count began again from zero.
    EXPECT_EQ(next.clientLogLeftOut, 0u);
    EXPECT_EQ(send(throttle, "127.0.0.2", 100).clientLog, 8); // ten a second refilled, two taken
    // Another address has allowances of its own.
    EXPECT_EQ(send(throttle, "127.0.0.3", 100).clientLog, 50);
}

TEST(ClientLogThrottle, ManyAddressesWriteAFewHostLogLinesASecondInAllAndShareOneAllowanceBeyondTheTable) {
    auto clock = std::make_shared<runtime::testing::FakeClock>();
    ClientLogThrottle::Limits limits;
    limits.maximumAddresses = 4;
    ClientLogThrottle throttle(clock, limits);
    Written total;
    for (int second = 0; second < 3; ++second) {
        for (int address = 1; address <= 100; ++address) {
            const Written written = send(throttle, "10.0.0." + std::to_string(address), 1);
            total.clientLog += written.clientLog;
            total.hostLog += written.hostLog;
        }
        clock->advance(1s);
    }
    // Each of the 100 addresses may be new to the throttle, yet the limit over all of them holds
    // in each of the three seconds.
    EXPECT_EQ(total.hostLog, 3 * limits.hostLogLinesPerSecond);
    // Four addresses of their own, three lines each; the other 96 share one burst and its refills.
    EXPECT_EQ(total.clientLog, 4 * 3 + 50 + 10 + 10);
    // Addresses not heard from for a minute make room.
    clock->advance(61s);
    // Sixty lines meet a burst of 50, so ten are refused however long the quiet was.
    EXPECT_EQ(send(throttle, "10.0.0.200", 60).clientLog, 50);
}

} // namespace
} // namespace orvant
