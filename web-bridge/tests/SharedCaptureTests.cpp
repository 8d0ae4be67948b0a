/*
 * Drives browser sessions through a harness to check how they share one screen capture: how it is
 * requested, joined, stopped, restarted and resized. Time moves when a test calls advance, so
 * asynchronous work is awaited with eventually, waitFor or settle before the clock moves on or a
 * count is read. The harness keeps the start requests and the pipelines they produced. The growth
 * of those two lists tells a rebuilt capture from one that was shared or left alone.
 */
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::eventually;
using testing::fakeAccessUnit;
using testing::typesOf;

TEST(SharedCapture, CapabilitiesOutOfBoundsAreClampedBeforeTheCaptureStarts) {
    // The first member is a JSON fragment put into the capabilities message; the others are the
    // complete request expected from it.
    struct Case {
        const char* fields;
        std::int64_t width, height, numerator, denominator, fps, bitrate;
    };
    // Members that are not sent take the defaults 1920 by 1080, scale 2/1, 60 fps and bitrate
    // 18000. Numbers out of range move to the nearest bound: a width of 0 becomes 1, 5 fps becomes
    // 24 and a bitrate of 90000 becomes 40000. Two cases fall back to defaults instead: a scale
    // with a negative denominator is replaced as a pair, and the fractional width 1280.5 counts as
    // not given.
    for (const Case& c : {
             Case{R"("width":0)", 1, 1080, 2, 1, 60, 18000},
             Case{R"("width":-1920)", 1, 1080, 2, 1, 60, 18000},
             Case{R"("height":20000)", 1920, CaptureRequest::largestSide, 2, 1, 60, 18000},
             Case{R"("width":1e30)", CaptureRequest::largestSide, 1080, 2, 1, 60, 18000},
             Case{R"("fps":300)", 1920, 1080, 2, 1, 60, 18000},
             Case{R"("fps":5)", 1920, 1080, 2, 1, 24, 18000},
             Case{R"("scaleNumerator":3,"scaleDenominator":-1)", 1920, 1080, 2, 1, 60, 18000},
             Case{R"("bitrate":100)", 1920, 1080, 2, 1, 60, 1500},
             Case{R"("bitrate":90000)", 1920, 1080, 2, 1, 60, 40000},
             Case{R"("bitrate":-5)", 1920, 1080, 2, 1, 60, 1500},
             Case{R"("width":1280.5,"other":1)", 1920, 1080, 2, 1, 60, 18000},
         }) {
        // A new harness for each case means that request 0 belongs to this case and that no
        // running capture is joined.
        SessionHarness harness;
        auto viewer = harness.connect();
        ASSERT_TRUE(viewer->logIn(SessionHarness::password));
        viewer->send(std::string(R"({"type":"capabilities",)") + c.fields + "}");
        ASSERT_TRUE(viewer->waitFor("sessionReady")) << c.fields;
        const CaptureRequest request = harness.requests().at(0);
        // Comparing all six values at once shows the whole request when one of them differs.
        EXPECT_EQ(std::vector<std::int64_t>({request.width, request.height, request.scaleNumerator, request.scaleDenominator,
                                             request.fps, request.bitrate}),
                  std::vector<std::int64_t>({c.width, c.height, c.numerator, c.denominator, c.fps, c.bitrate}))
            << c.fields;
    }
}

TEST(SharedCapture, TwoSimultaneousRequestsShareOneStart) {
    SessionHarness harness;
    // Holds the first start open so that the second request arrives while it is still pending.
    // Otherwise the second viewer might simply join a capture that is already running.
    harness.holdStarts();
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->logIn(SessionHarness::password));
    ASSERT_TRUE(second->logIn(SessionHarness::password));
    first->send(R"({"type":"capabilities","width":1280,"height":720})");
    // Waiting for the first request fixes which size starts the capture; sent together, either
    // viewer could come first.
    ASSERT_TRUE(eventually([&] { return harness.requests().size() == 1; }));
    second->send(R"({"type":"capabilities","width":2560,"height":1440})");
    // The second joins the first start (and becomes the last request).
    ASSERT_TRUE(eventually([&] { return harness.coordinator->lastCaptureRequest().width == 2560; }));
    harness.release();
    const auto readyFirst = first->waitFor("sessionReady");
    const auto readySecond = second->waitFor("sessionReady");
    ASSERT_TRUE(readyFirst && readySecond);
    EXPECT_EQ(harness.requests().size(), 1U);
    EXPECT_EQ(harness.pipelines().size(), 1U);
    // Both viewers are told the size of the capture that was started, 1280, although the second
    // asked for 2560.
    EXPECT_EQ((*readyFirst)["pixelWidth"], (*readySecond)["pixelWidth"]);
    EXPECT_EQ((*readyFirst)["pixelWidth"], 1280);
    EXPECT_EQ(harness.coordinator->admittedClientCount(), 2U);
}

TEST(SharedCapture, AdmissionSendsReadinessConfigurationKeyFrameAndCursorInOrder) {
    SessionHarness harness;
    // A cursor has to exist before the second viewer joins, or there would be no cursorStyle
    // message to place in the order.
    harness.cursorSource->show({9, 2, 2, 0, 0, "xterm", std::vector<std::uint32_t>(4, 0xFF000000)});
    auto first = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    auto pipeline = harness.pipeline();
    // A key frame followed by a delta: a viewer who joins later can start decoding only from the
    // key frame, so that is the one to be replayed.
    pipeline->emit(fakeAccessUnit(true, 800, 1.0));
    pipeline->emit(fakeAccessUnit(false, 300, 1.1));
    ASSERT_TRUE(first->waitForFrame(BrowserMediaFrames::accessUnitTag));

    auto second = harness.connect();
    ASSERT_TRUE(second->logIn(SessionHarness::password));
    // Read before the request is sent, so that the key frame forced by this admission is counted
    // as the one extra.
    const int forced = pipeline->forcedKeyFrames;
    second->send(R"({"type":"capabilities"})");
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        const auto received = second->next();
        ASSERT_TRUE(received);
        // Text messages are noted by type and binary ones by their first byte, which puts both
        // kinds into one comparable sequence. Here frame:1 is the configuration and frame:2 the
        // access unit.
        order.push_back(received->isText ? received->type() : "frame:" + std::to_string(received->frame.at(0)));
        if (received->isFrameOf(BrowserMediaFrames::accessUnitTag))
            EXPECT_EQ(received->frame[1], 1) << "the cached key frame, not the later delta";
    }
    EXPECT_EQ(order, (std::vector<std::string>{"sessionReady", "frame:1", "frame:2", "cursorStyle"}));
    // The cached key frame does not replace a new one: admission also asks the pipeline for a
    // fresh key frame.
    EXPECT_TRUE(pipeline->waitForForcedKeyFrames(forced + 1));

    // Asking again admits nothing new.
    second->send(R"({"type":"capabilities"})");
    EXPECT_EQ(typesOf(second->untilSentinel()), std::vector<std::string>{});
}

TEST(SharedCapture, TheCaptureStopsThirtySecondsAfterTheLastClientUnlessSomeoneLogsIn) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->leave();
    ASSERT_TRUE(harness.sessionsFinished(1));
    // The stop must be scheduled before the clock moves, or the 30 seconds would be counted from a
    // later moment.
    ASSERT_TRUE(harness.settle(1));
    // A stranger who connects and fails to log in does not prolong the capture.
    harness.advance(20s, 1);
    auto stranger = harness.connect();
    ASSERT_TRUE(stranger->agreeEncryption());
    stranger->send(R"({"type":"auth","password":"guess"})");
    ASSERT_TRUE(stranger->waitFor("authResult"));
    ASSERT_TRUE(harness.settle(3));
    // The rejected session ends within these 150 ms, which brings the time since the last client
    // left to 20.15 s.
    harness.advance(150ms, 1);
    ASSERT_TRUE(harness.sessionsFinished(2));
    harness.advance(9s, 1);
    EXPECT_TRUE(harness.pipeline()->isAlive());
    // 20 s + 0.15 s + 9 s + 0.85 s make exactly 30 s. The capture was still alive at 29.15 s, and
    // a failed login that restarted the period would keep it alive here too.
    harness.advance(850ms);
    ASSERT_TRUE(eventually([&] { return !harness.pipeline()->isAlive(); }));

    // Within the grace period, a login keeps the capture.
    auto again = harness.connect();
    ASSERT_TRUE(again->joinCapture());
    again->leave();
    ASSERT_TRUE(harness.sessionsFinished(3));
    ASSERT_TRUE(harness.settle(1));
    harness.advance(10s, 1);
    auto back = harness.connect();
    // This session logs in but never sends capabilities: the login alone is enough to call off the
    // stop.
    ASSERT_TRUE(back->logIn(SessionHarness::password));
    ASSERT_TRUE(harness.settle());
    harness.advance(30s);
    // Index 1 is the second pipeline, since the first one was stopped above. By now 40 s have
    // passed since its last viewer left.
    EXPECT_TRUE(harness.pipeline(1)->isAlive());
}

TEST(SharedCapture, TheCaptureStopsAfterTheGracePeriodAlsoWhenItsLastSessionNeverJoined) {
    // A login during the grace period ends it; "wake" and "keyframe" start a capture for a session that
    // has not joined. Either way the capture must stop 30 s after that session left.
    struct Case {
        // A null request means that the session does nothing beyond logging in.
        const char* name;
        bool joinedBefore;
        const char* request;
    };
    for (const Case& c :
         {Case{"login in the grace period", true, nullptr}, Case{"wake", false, R"({"type":"wake"})"},
          Case{"keyframe", false, R"({"type":"keyframe"})"}}) {
        SessionHarness harness;
        // Counts the sessions that have ended so far: the first case has two of them, the others
        // one.
        std::size_t sessions = 0;
        if (c.joinedBefore) {
            auto watcher = harness.connect();
            ASSERT_TRUE(watcher->joinCapture()) << c.name;
            watcher->leave();
            ASSERT_TRUE(harness.sessionsFinished(++sessions));
            ASSERT_TRUE(harness.settle(1));
            harness.advance(10s, 1);
        }
        auto browser = harness.connect();
        ASSERT_TRUE(browser->logIn(SessionHarness::password)) << c.name;
        if (c.request) {
            browser->send(c.request);
            // The request is answered by a capture start, so the session must not leave before a
            // source exists.
            ASSERT_TRUE(eventually([&] { return harness.coordinator->currentSourceGeneration() > 0; }))
                << c.name;
        }
        browser->untilSentinel();
        browser->leave();
        ASSERT_TRUE(harness.sessionsFinished(++sessions));
        auto pipeline = harness.pipeline();
        ASSERT_TRUE(pipeline && pipeline->isAlive()) << c.name;
        // Without a pending stop the capture would run on with nobody watching, so this is checked
        // before the time moves.
        EXPECT_TRUE(harness.settle(1)) << c.name << ": no stop was scheduled";
        // 29 s and then 1 s more: the full 30 s count from this session's end, not from that of
        // the earlier watcher, who left 10 s before it connected.
        harness.advance(29s, 1);
        EXPECT_TRUE(pipeline->isAlive()) << c.name;
        harness.advance(1s);
        EXPECT_TRUE(eventually([&] { return !pipeline->isAlive(); })) << c.name;
    }
}

TEST(CaptureRestart, FailedAttemptsBackOffTenTimes) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // More than the 20 starts the ten attempts can use, so none of them succeeds.
    harness.failingStarts = 100;
    harness.pipeline()->emit(CaptureFailure{ServerCaptureError::streamStopped()});
    // Each attempt is a start and its one retry 250 ms later; the waits between attempts grow.
    const double waits[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5};
    std::size_t expected = 1; // the first start
    for (double wait : waits) {
        ASSERT_TRUE(harness.settle(1));
        // Stops 1 ms short of the wait to show that the attempt does not come early. In the first
        // round 249 ms pass with one request on record; the attempt starts at 250 ms and its retry
        // at 500 ms, which makes three.
        harness.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wait) - 1ms), 1);
        EXPECT_EQ(harness.requests().size(), expected) << wait;
        harness.advance(1ms, 1);
        harness.advance(250ms);
        expected += 2;
        ASSERT_TRUE(eventually([&] { return harness.requests().size() == expected; })) << wait;
    }
    // Longer than the longest wait, so an eleventh attempt would show up. The total stays at 1 +
    // 10 * 2 = 21.
    harness.advance(10s);
    EXPECT_EQ(harness.requests().size(), 21U);
    // The browser stays, without video; a key-frame request starts the capture again.
    harness.failingStarts = 0;
    browser->send(R"({"type":"keyframe"})");
    ASSERT_TRUE(browser->waitFor("sessionReady"));
}

TEST(CaptureRestart, AnUnlockSeenTwiceRestartsOnceInANewContext) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // The notification first, then the poll; then the poll first, then the notification.
    for (std::size_t round = 1; round <= 2; ++round) {
        // The lock has to last through a poll, or the poll would have no change to notice when the
        // screen is unlocked.
        harness.screenLocked = true;
        harness.advance(1s);
        harness.screenLocked = false;
        if (round == 1) {
            harness.hostEvents->publish(power::HostEvent::screenUnlocked);
            ASSERT_TRUE(harness.settle(1));
        } else {
            // Here the poll notices the unlock first, and the notification then repeats it while
            // the restart is still pending.
            harness.advance(1s, 1);
            harness.hostEvents->publish(power::HostEvent::screenUnlocked);
        }
        harness.advance(250ms);
        ASSERT_TRUE(browser->waitFor("sessionReady")) << round;
        // Leaves time for several more polls, so that a second restart for the same unlock would
        // be seen.
        harness.advance(5s);
        // The original pipeline plus one for each round: 2 after the first, 3 after the second.
        EXPECT_EQ(harness.pipelines().size(), round + 1);
    }
}

TEST(CaptureRestart, AWakeWithAnAliveCaptureOnlyAsksForAKeyFrame) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    auto pipeline = harness.pipeline();
    const int forced = pipeline->forcedKeyFrames;
    harness.hostEvents->publish(power::HostEvent::didWake);
    ASSERT_TRUE(pipeline->waitForForcedKeyFrames(forced + 1));
    // With the capture dead, a host event can no longer be met with a key frame and leads to a
    // restart 250 ms later.
    pipeline->die();
    harness.hostEvents->publish(power::HostEvent::sessionActive);
    ASSERT_TRUE(harness.settle(1));
    harness.advance(250ms);
    ASSERT_TRUE(browser->waitFor("sessionReady"));
    // The original and its replacement. A third would mean that the wake had rebuilt a living
    // capture.
    EXPECT_EQ(harness.pipelines().size(), 2U);
}

TEST(DisplayResize, SmallChangesOnlyAskForAKeyFrameAndBigOnesWaitTheirTurn) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture(nlohmann::json{{"width", 1920}, {"height", 1080}, {"scaleNumerator", 2}}));
    auto first = harness.pipeline();
    // 1900 rounds to 1904 (16 from 1920): unchanged.
    browser->send(R"({"type":"resize","width":1900,"height":1090,"scale":2})");
    ASSERT_TRUE(eventually([&] { return first->unforcedKeyFrames == 1; }));
    // 1950 rounds to 1952 (32 from 1920): the capture is rebuilt.
    browser->send(R"({"type":"resize","width":1950,"height":1080,"scale":2})");
    const auto ready = browser->waitFor("sessionReady");
    ASSERT_TRUE(ready);
    // The viewer is told the rounded width that is captured, not the 1950 it asked for.
    EXPECT_EQ((*ready)["pixelWidth"], 1952);
    // Within 3 s another change waits, and the latest is applied when the interval ends.
    browser->send(R"({"type":"resize","width":2560,"height":1440,"scale":2})");
    // A postponed resize still asks the current pipeline for a key frame, which also shows that
    // the message has been handled.
    ASSERT_TRUE(eventually([&] { return harness.pipeline(1)->unforcedKeyFrames == 1; }));
    browser->send(R"({"type":"resize","width":1280,"height":720,"scale":1})");
    ASSERT_TRUE(eventually([&] { return harness.pipeline(1)->unforcedKeyFrames == 2; }));
    EXPECT_EQ(harness.pipelines().size(), 2U);
    ASSERT_TRUE(harness.settle(1));
    harness.advance(3s);
    const auto later = browser->waitFor("sessionReady");
    ASSERT_TRUE(later);
    EXPECT_EQ((*later)["pixelWidth"], 1280);
    EXPECT_EQ((*later)["scale"], 1);
    // One rebuild for the two postponed changes: 1280 replaced 2560, which never got a pipeline of
    // its own.
    EXPECT_EQ(harness.pipelines().size(), 3U);
    // Too small, or a negative scale: ignored.
    browser->send(R"({"type":"resize","width":319,"height":720})");
    browser->send(R"({"type":"resize","width":1280,"height":720,"scale":-1})");
    // Both messages must have been handled before the count is read. An accepted resize to the
    // current size would have asked for a key frame, so zero means that they were ignored.
    browser->untilSentinel();
    EXPECT_EQ(harness.pipeline(2)->unforcedKeyFrames, 0);
}

} // namespace
} // namespace orvant
