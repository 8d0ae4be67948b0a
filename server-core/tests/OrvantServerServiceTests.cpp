#include "platform/network/testing/NetworkTestSupport.h"
#include "protocol/ClientHello.h"
#include "server-core/native/NativeSession.h"
#include "server-core/native/ServerStreamingError.h"
#include "server-core/tests/NativeServerFixtures.h"
#include "session/HandshakeError.h"

namespace orvant::testing {
namespace {

using Status = OrvantServerStatus;

template <class Case> bool hasCase(const std::vector<Status>& statuses) {
    return std::any_of(statuses.begin(), statuses.end(), [](const Status& s) { return s.is<Case>(); });
}

TEST(OrvantServerService, ASessionGoesThroughItsStatusesAndBackToListening) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    const std::size_t first = harness.statuses.size();
    { auto viewer = harness.streamingViewer("Studio Viewer"); }
    ASSERT_TRUE(harness.eventuallyListening(2));
    EXPECT_EQ(
        harness.statuses.from(first),
        (std::vector<Status>{
            Status::negotiating(std::nullopt), Status::provisioning(), Status::negotiating("Studio Viewer"),
            Status::streaming("Studio Viewer", ProvisionedDisplayBackend::virtualClientNative()),
            harness.listening()}));
    EXPECT_EQ(harness.power.started, 1);
    EXPECT_EQ(harness.power.ended, 1);
    EXPECT_EQ(harness.monitors.releases(), 1);
    EXPECT_EQ(harness.injection->releaseAllCalls, 1);
    EXPECT_EQ(harness.capture()->stops, 1);
}

TEST(OrvantServerService, AViewersNameCannotWriteALineOfTheLog) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    const std::string forged = "[local.orvant.server:Server] info: Native server status: forged";
    ::testing::internal::CaptureStderr();
    { auto viewer = harness.streamingViewer("Viewer\n" + forged); }
    ASSERT_TRUE(harness.eventuallyListening(2));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
    EXPECT_NE(log.find("Viewer\\n" + forged), std::string::npos) << "the name is logged, escaped";
}

TEST(OrvantServerService, AWrongPasswordFailsTheSessionAndTheServiceListensOn) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    {
        Viewer stranger(harness.service->controlPort());
        EXPECT_THROW(stranger.logIn("wrong horse"), HandshakeError);
    }
    ASSERT_TRUE(harness.statuses.waitFor(Status::failed("password authentication was rejected")));
    EXPECT_EQ(std::get<Status::Failed>(harness.statuses.all().back().value()).text,
              "password authentication was rejected \u2014 listener remains active");
    EXPECT_EQ(harness.monitors.requests().size(), 0u);
    auto viewer = harness.streamingViewer();
    EXPECT_EQ(harness.power.started, 1);
}

// Native and browser failures fill one lock-out; while it runs the right password is refused exactly as a
// wrong one, and once it is over a native success clears the count.
TEST(OrvantServerService, NativeLoginsShareTheHostsLockOut) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    const Status rejected = Status::failed("password authentication was rejected");
    EXPECT_EQ(harness.store.verifyPassword("browser guess"), PasswordVerificationResult::invalidPassword(2));
    for (const char* typed : {"native guess", "another guess", hostPassword}) {
        Viewer viewer(harness.service->controlPort());
        EXPECT_THROW(viewer.logIn(typed), HandshakeError) << typed;
    }
    ASSERT_TRUE(harness.statuses.waitFor(rejected, 3));
    EXPECT_EQ(harness.store.verifyPassword("browser guess"), PasswordVerificationResult::lockedOut(300));

    harness.loginClock->advance(std::chrono::seconds(301));
    auto viewer = harness.streamingViewer();
    EXPECT_FALSE(harness.store.nativeLoginLockout());
    EXPECT_EQ(harness.store.verifyPassword("browser guess"), PasswordVerificationResult::invalidPassword(2));
}

// Its owner gives the native server the host's lock-out: without one no login would be counted.
TEST(OrvantServerService, AnEnvironmentWithoutTheLockOutIsRefused) {
    EXPECT_THROW(NativeServerEnvironment{}.completed(), std::invalid_argument);
}

// A viewer that sends nothing is dropped at the first frame's deadline; one that has sent its hello, at the
// handshake's.
TEST(OrvantServerService, SilentViewersAreDroppedAtTheirDeadlines) {
    struct Case {
        bool sendsHello;
        std::chrono::seconds deadline;
        const char* failure;
    };
    const Case cases[] = {
        {false, 5s, "viewer sent nothing within 5 seconds"},
        {true, 20s, "handshake did not finish within 20 seconds"},
    };
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto silent = rawViewer(harness.service->controlPort());
        ASSERT_TRUE(harness.statuses.waitFor(Status::negotiating(std::nullopt), i + 1));
        if (c.sendsHello) {
            sendRaw(*silent, ControlFrame(ControlMessageType::clientHello, 0, 0,
                                          ClientHello("Silent", std::nullopt).encodeTLV())
                                 .encode());
            // The host's answer: it has the hello, and the first frame's deadline is over.
            EXPECT_FALSE(receiveUpTo(*silent, 1).data.empty());
        }
        ASSERT_TRUE(harness.clock.waitForSleepers(c.sendsHello ? 1 : 2));
        harness.clock.advance(c.deadline - 1s);
        EXPECT_EQ(harness.clock.sleepers(), c.sendsHello ? 1u : 2u) << c.failure;
        harness.clock.advance(1s);
        ASSERT_TRUE(harness.statuses.waitFor(Status::failed(c.failure))) << c.failure;
        EXPECT_TRUE(waitForPeerClose(*silent)) << c.failure;
    }
    auto viewer = harness.streamingViewer();
}

// Strangers open connections and send nothing, one address more than it may hold in handshakes at once:
// those beyond the limit are closed at accept, the others at the first frame's deadline, and a viewer
// logs in meanwhile without any stranger's deadline having to pass (the clock stands still). Their ends
// are not reported over the viewer's session.
TEST(OrvantServerService, IdleStrangersNeitherHoldUpNorKeepOutAViewer) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    const std::uint16_t port = harness.service->controlPort();
    const int limit = OrvantServerService::preLoginConnectionsPerAddress;
    std::vector<std::unique_ptr<IdleStranger>> strangers;
    for (int i = 0; i < 2 * limit; ++i)
        strangers.push_back(std::make_unique<IdleStranger>("127.0.0.2", port));
    for (const char* other : {"127.0.0.3", "127.0.0.4"})
        strangers.push_back(std::make_unique<IdleStranger>(other, port));
    EXPECT_EQ(closedOnceAtLeast(strangers, limit), static_cast<std::size_t>(limit));

    auto viewer = harness.streamingViewer();
    const std::size_t streaming = harness.statuses.size();
    harness.clock.advance(5s);
    EXPECT_EQ(closedOnceAtLeast(strangers, strangers.size()), strangers.size());
    EXPECT_FALSE(hasCase<Status::Failed>(harness.statuses.from(streaming)));
    EXPECT_FALSE(hasCase<Status::Negotiating>(harness.statuses.from(streaming)));
}

// A stranger announcing the largest frame is closed at the pre-login cap, long before the frame's size.
TEST(OrvantServerService, AnOversizedFrameBeforeLoginClosesTheConnection) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    auto stranger = rawViewer(harness.service->controlPort());
    Bytes announced = ControlCase::sized(1, ControlHeader::maximumPayloadBytes).encode();
    announced.resize(4 * ControlConnection::preLoginByteLimit);
    stranger->send(std::move(announced), [](std::optional<NetworkError>) {});
    EXPECT_TRUE(waitForPeerClose(*stranger));
    ASSERT_TRUE(harness.statuses.waitFor(Status::failed("control receive buffer overflow")));
    auto viewer = harness.streamingViewer();
}

TEST(OrvantServerService, WithoutAMediaConnectionTheSessionEndsAndReleasesItsDisplay) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    Viewer viewer(harness.service->controlPort());
    viewer.logIn();
    ASSERT_TRUE(harness.statuses.waitFor(Status::negotiating("Viewer")));
    ASSERT_TRUE(harness.clock.waitForSleepers(1));
    EXPECT_EQ(harness.monitors.liveDisplays(), 1u);
    harness.clock.advance(15s);
    ASSERT_TRUE(harness.eventuallyListening(2));
    EXPECT_EQ(harness.monitors.releases(), 1);
    EXPECT_EQ(harness.monitors.liveDisplays(), 0u);
    EXPECT_EQ(harness.power.started, 0);
    EXPECT_EQ(harness.power.ended, 0);
}

// Media candidates are checked side by side from their arrival: idle ones from one address, more than it
// may have checked at once (those beyond are closed on arrival, or pushed out of the listener's queue if
// they come before the search), and a forger with the session's ID but not its token (closed without a
// reply) neither delay nor displace the viewer's own bind, which is accepted with the clock standing
// still. The candidates still waiting go once the session has its media.
TEST(OrvantServerService, MediaCandidatesWithoutTheTokenNeitherDelayNorDisplaceTheViewers) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    Viewer viewer(harness.service->controlPort());
    ClientHandshakeResult handshake = viewer.logIn();
    ASSERT_TRUE(harness.statuses.waitFor(Status::negotiating("Viewer")));
    const std::uint16_t mediaPort = handshake.ready.mediaPort();

    const int limit = NativeSession::unboundMediaCandidatesPerAddress;
    std::vector<std::unique_ptr<IdleStranger>> idle;
    for (int i = 0; i < 2 * limit; ++i)
        idle.push_back(std::make_unique<IdleStranger>("127.0.0.2", mediaPort));
    EXPECT_EQ(closedOnceAtLeast(idle, limit), static_cast<std::size_t>(limit));
    auto forger = Viewer::mediaCandidate(mediaPort);
    Viewer::sendBind(*forger, MediaSessionBinding(handshake.ready.mediaBinding().sessionID(), Bytes(32, 0x00)));
    std::exception_ptr end;
    EXPECT_TRUE(drain(forger->packets(), end).empty());
    EXPECT_EQ(asTransportError(end), ControlTransportError::connectionClosed());

    viewer.bindMedia(handshake);
    EXPECT_TRUE(harness.statuses.waitFor(
        Status::streaming("Viewer", ProvisionedDisplayBackend::virtualClientNative())));
    EXPECT_EQ(closedOnceAtLeast(idle, idle.size()), idle.size());
}

TEST(OrvantServerService, StopWhileWaitingForMediaReportsStoppedAndNeverListening) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    Viewer viewer(harness.service->controlPort());
    viewer.logIn();
    ASSERT_TRUE(harness.statuses.waitFor(Status::negotiating("Viewer")));
    const std::size_t before = harness.statuses.size();
    harness.service->stopSync();
    ASSERT_TRUE(harness.statuses.waitFor(Status::stopped()));
    EXPECT_EQ(harness.statuses.from(before).front(), Status::stopped());
    EXPECT_EQ(harness.monitors.liveDisplays(), 0u);
    std::exception_ptr end;
    drain(viewer.control->frames(), end);
    for (const Status& status : harness.statuses.from(before))
        EXPECT_EQ(status, Status::stopped());
    EXPECT_EQ(harness.power.ended, 0);
}

TEST(OrvantServerService, StopWhileStreamingEndsTheSessionOnce) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    auto viewer = harness.streamingViewer();
    const std::size_t before = harness.statuses.size();
    harness.service->stopSync();
    std::exception_ptr end;
    drain(viewer->control->frames(), end);
    EXPECT_EQ(asTransportError(end), ControlTransportError::connectionClosed());
    // The session's teardown (releasing what the viewer held) may still run when the connection has ended.
    ASSERT_TRUE(harness.service->join());
    EXPECT_GE(harness.capture()->stops, 1);
    EXPECT_EQ(harness.monitors.liveDisplays(), 0u);
    EXPECT_EQ(harness.injection->releaseAllCalls, 1);
    EXPECT_EQ(harness.power.started, 1);
    EXPECT_EQ(harness.statuses.from(before).front(), Status::stopped());
    EXPECT_FALSE(hasCase<Status::Listening>(harness.statuses.from(before)));
}

// The video failing ends the whole session with its error: the viewer is not left with a frozen picture.
TEST(OrvantServerService, AVideoFailureEndsTheSessionWithItsError) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    auto viewer = harness.streamingViewer();
    harness.capture()->emit(CaptureFailure{ServerCaptureError::streamStopped()});
    ASSERT_TRUE(harness.statuses.waitFor(Status::failed("video encoder failed: CGDisplayStream was stopped")));
    std::exception_ptr end;
    drain(viewer->control->frames(), end);
    EXPECT_EQ(asTransportError(end), ControlTransportError::connectionClosed());
    EXPECT_EQ(harness.power.ended, 1);
    EXPECT_EQ(harness.injection->releaseAllCalls, 1);
    EXPECT_EQ(harness.monitors.liveDisplays(), 0u);
}

TEST(OrvantServerService, AControlPortInUseFailsTheListenerAndNothingListens) {
    ServiceHarness taken;
    ASSERT_NO_FATAL_FAILURE(taken.start());
    ServiceHarness harness;
    harness.service = OrvantServerService::create(hostIdentity(), hostVerifier(), "Studio", "Studio",
                                                  taken.service->controlPort(), 0, false,
                                                  harness.statuses.handler(), harness.environment());
    harness.service->start();
    ASSERT_TRUE(harness.statuses.waitForCase<Status::ListenerFailed>());
    const auto statuses = harness.statuses.all();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.front(), Status::listenerFailed("control connection failed: Address already in use"));
}

TEST(OrvantServerService, StopBeforeTheListenersAreReadyReportsOnlyStopped) {
    ServiceHarness harness;
    harness.service = OrvantServerService::create(hostIdentity(), hostVerifier(), "Studio", "Studio", 0, 0,
                                                  false, harness.statuses.handler(), harness.environment());
    harness.service->start();
    harness.service->stopSync();
    ASSERT_TRUE(harness.statuses.waitFor(Status::stopped()));
    EXPECT_FALSE(hasCase<Status::ListenerFailed>(harness.statuses.all()));
}

// The display and input the viewer is told of, and the offer the capture gets for the physical display.
TEST(OrvantServerService, SessionReadyTellsTheDisplayKindAndWhetherInputWorks) {
    struct Case {
        bool physical;
        bool accessibility;
        SessionReady::DisplayKind kind;
        SessionReady::InputAvailability input;
        std::uint32_t capturedWidth, capturedHeight;
    };
    for (const Case& c : {
             Case{false, true, SessionReady::DisplayKind::virtualDisplay,
                  SessionReady::InputAvailability::available, 1280, 800},
             Case{false, false, SessionReady::DisplayKind::virtualDisplay,
                  SessionReady::InputAvailability::accessibilityPermissionDenied, 1280, 800},
             // The physical 1920x1080 display, at the viewer's width and the display's aspect ratio.
             Case{true, true, SessionReady::DisplayKind::physicalFallback,
                  SessionReady::InputAvailability::available, 1280, 720},
         }) {
        ServiceHarness harness;
        harness.accessibilityGranted = c.accessibility;
        ASSERT_NO_FATAL_FAILURE(harness.start(c.physical));
        Viewer viewer(harness.service->controlPort());
        ClientHandshakeResult handshake = viewer.logIn();
        EXPECT_EQ(handshake.ready.displayKind(), c.kind);
        EXPECT_EQ(handshake.ready.inputAvailability(), c.input);
        EXPECT_EQ(handshake.ready.mediaPort(), harness.service->mediaPort());
        EXPECT_EQ(handshake.ready.videoStreamID(), 1u);
        viewer.bindMedia(handshake);
        ASSERT_TRUE(harness.statuses.waitForCase<Status::Streaming>());
        ASSERT_TRUE(harness.capture());
        ASSERT_EQ(harness.capturedOffers().size(), 1u);
        EXPECT_EQ(harness.capturedOffers()[0].pixelWidth(), c.capturedWidth);
        EXPECT_EQ(harness.capturedOffers()[0].pixelHeight(), c.capturedHeight);
        EXPECT_EQ(handshake.offer.pixelWidth(), 1280u);
    }
}

TEST(OrvantServerService, ASecondViewerIsServedWhenTheFirstSessionEnds) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    auto first = harness.streamingViewer("First");
    const std::size_t before = harness.statuses.size();
    Viewer second(harness.service->controlPort());
    std::thread waiting([&] { second.logIn(hostPassword, "Second"); });
    ASSERT_TRUE(harness.logins->waitForAdmitted(2));
    first.reset();
    waiting.join();
    ASSERT_TRUE(harness.statuses.waitFor(Status::negotiating("Second")));
    // The second viewer logged in beside the first session, unreported, and was provisioned only once the
    // first session had ended.
    EXPECT_EQ(harness.statuses.from(before),
              (std::vector<Status>{harness.listening(), Status::provisioning(), Status::negotiating("Second")}));
}

TEST(OrvantServerService, ANewVerifierServesTheNextLogin) {
    ServiceHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.start());
    harness.service->updatePasswordVerifier(
        PasswordVerifier::create("new horse", ClientHandshakeCoordinator::minimumIterations));
    {
        Viewer old(harness.service->controlPort());
        EXPECT_THROW(old.logIn(hostPassword), HandshakeError);
    }
    Viewer renewed(harness.service->controlPort());
    EXPECT_NO_THROW(renewed.logIn("new horse"));
}

TEST(OrvantServerService, EveryServicePresentsANewInstanceID) {
    ServiceHarness harness;
    auto one = OrvantServerService::create(hostIdentity(), hostVerifier(), "Studio", "Studio", 0, 0, false,
                                           {}, harness.environment());
    auto other = OrvantServerService::create(hostIdentity(), hostVerifier(), "Studio", "Studio", 0, 0, false,
                                             {}, harness.environment());
    EXPECT_NE(one->serverHello().serverInstanceID(), other->serverHello().serverInstanceID());
    EXPECT_EQ(one->serverHello().serverInstanceID().size(), 16u);
}

} // namespace
} // namespace orvant::testing
