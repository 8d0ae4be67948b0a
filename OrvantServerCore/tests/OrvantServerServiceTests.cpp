/*
 * Drives the service through a harness with viewers that log in, then checks the statuses it
 * published and the calls its collaborators counted. One test follows a session from login to
 * teardown; the other has a login rejected and expects the next viewer to get through.
 */
#include "OrvantServerCore/tests/NativeServerFixtures.h"
#include "session/HandshakeError.h"

namespace orvant::testing {
namespace {

using Status = OrvantServerStatus;
using Type = ControlMessageType;

TEST(OrvantServerService, ASessionGoesThroughItsStatusesAndBackToListening) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    // Statuses from the start-up lie before this index and stay out of the comparison.
    const std::size_t first = harness.statuses.size();
    { auto viewer = harness.streamingViewer("Studio Viewer"); }
    ASSERT_TRUE(harness.eventuallyListening(2));
    EXPECT_EQ(
        harness.statuses.from(first),
        (std::vector<Status>{
            Status::negotiating(std::nullopt), Status::provisioning(), Status::negotiating("Studio Viewer"),
            Status::streaming("Studio Viewer", ProvisionedDisplayBackend::virtualClientNative()),
            harness.listening()}));
    // Exact counts: a teardown step that is skipped or runs twice fails here.
    EXPECT_EQ(harness.power.started, 1);
    EXPECT_EQ(harness.power.ended, 1);
    EXPECT_EQ(harness.adapter.releases(), 1);
    EXPECT_EQ(harness.injection->releaseAllCalls, 1);
    EXPECT_EQ(harness.capture()->stops(), 1);
}

TEST(OrvantServerService, AWrongPasswordFailsTheSessionAndTheServiceListensOn) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    {
        Viewer stranger(harness.service->controlPort());
        EXPECT_THROW(stranger.logIn("wrong horse"), HandshakeError);
    }
    ASSERT_TRUE(harness.statuses.waitFor(Status::failed("password authentication was rejected")));
    EXPECT_EQ(harness.statuses.all().back(), Status::failed("password authentication was rejected"));
    // The status text is the reason followed by a note that the listener goes on.
    EXPECT_EQ(std::get<Status::Failed>(harness.statuses.all().back().value()).text,
              "password authentication was rejected \u2014 listener remains active");
    auto viewer = harness.streamingViewer();
    // Two logins, one start: the rejected login must not count as a session.
    EXPECT_EQ(harness.power.started, 1);
}

} // namespace
} // namespace orvant::testing
