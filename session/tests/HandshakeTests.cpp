/*
 * Tests both halves of the handshake, first against each other and then each against a peer played
 * by hand. The paired tests run two real coordinators over memory or loopback TLS, while the
 * scripted ones put one coordinator at one end of a memory channel and push and read single frames
 * at the other. Coordinators run in tasks of their own, and a test learns how one ended through
 * `Running::get`, which joins the task before handing out the result or the error. Recorded frames
 * and the count of provisioning calls show how far a run got.
 */
#include "platform/runtime/testing/ExpectError.h"
#include "protocol/AuthenticationChallenge.h"
#include "protocol/AuthenticationResult.h"
#include "protocol/SessionStateError.h"
#include "security/PasswordAuthentication.h"
#include "session/ClientHandshakeCoordinator.h"
#include "session/HandshakeError.h"
#include "session/NetworkControlFrameIO.h"
#include "session/ServerHandshakeCoordinator.h"
#include "session/testing/ViewerClient.h"
#include "transport/testing/NextWithin.h"
#include "transport/testing/TransportTestSupport.h"

#include <atomic>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;
using Type = ControlMessageType;
using FrameStream = OVAsyncThrowingStream<ControlFrame>;

// One end of an in-memory channel. Its peer's sends land in `inbox`; a script on a plain thread can
// read that end's inbox and push frames at it directly.
class MemoryFrameIO final : public ControlFrameIO {
public:
    // Makes this end's inbox and the handle that writes to it. `peer` is not connected until
    // `pair` does so. The unbounded buffer lets a script push several frames before the other side
    // reads.
    MemoryFrameIO() {
        auto [stream, continuation] = FrameStream::makeStream(BufferingPolicy::unbounded());
        inbox = std::move(stream);
        deliver = std::move(continuation);
    }

    static std::pair<std::shared_ptr<MemoryFrameIO>, std::shared_ptr<MemoryFrameIO>> pair() {
        auto host = std::make_shared<MemoryFrameIO>();
        auto viewer = std::make_shared<MemoryFrameIO>();
        // Crosses the two ends: what the host sends goes to the viewer's `deliver` and comes out
        // of the viewer's inbox, and the other way round.
        host->peer = viewer->deliver;
        viewer->peer = host->deliver;
        return {host, viewer};
    }

    asio::awaitable<void> send(ControlFrame frame) override {
        peer.yield(std::move(frame));
        co_return;
    }

    asio::awaitable<ControlFrame> receive(std::stop_token token) override {
        // An empty optional means the stream has finished. It becomes the end-of-stream error,
        // because `receive` must either return a frame or throw.
        std::optional<ControlFrame> frame = co_await inbox->next(token);
        if (!frame)
            throw ControlFrameIOError(ControlFrameIOError::Case::endOfStream);
        co_return std::move(*frame);
    }

    std::shared_ptr<FrameStream> inbox;
    FrameStream::Continuation deliver;
    FrameStream::Continuation peer;
};

// Forwards to another channel and keeps what was sent through it.
class RecordingFrameIO final : public ControlFrameIO {
public:
    explicit RecordingFrameIO(std::shared_ptr<ControlFrameIO> inner)
        : inner_(std::move(inner)) {}

    asio::awaitable<void> send(ControlFrame frame) override {
        {
            // The lock covers only the list and is gone before the `co_await`: a coroutine may
            // resume on another thread, and a mutex must be unlocked by the thread that locked it.
            // Recording comes first, so a frame the peer has received is already in the list.
            std::lock_guard guard(lock_);
            sent_.push_back(frame);
        }
        co_await inner_->send(std::move(frame));
    }
    asio::awaitable<ControlFrame> receive(std::stop_token token) override { return inner_->receive(token); }

    // Returns a copy made under the lock, so a test may look while the run is still sending.
    std::vector<ControlFrame> sent() const {
        std::lock_guard guard(lock_);
        return sent_;
    }

private:
    std::shared_ptr<ControlFrameIO> inner_;
    mutable std::mutex lock_;
    std::vector<ControlFrame> sent_;
};

constexpr const char* password = "correct horse battery";

// Derived once for the whole test program, as the iteration count makes it costly. It uses the
// lowest count the viewer accepts, 100,000; with fewer the viewer would break off before
// answering.
const PasswordVerifier& verifier() {
    static const PasswordVerifier made =
        PasswordVerifier::create(password, ClientHandshakeCoordinator::minimumIterations);
    return made;
}

DisplayCapabilities capabilities() {
    return viewerDisplay(1920, 1200);
}

// Built from fixed values, so the message either side ends up with can be compared with a fresh
// one.
SessionReady readyMessage() {
    return {MediaSessionBinding(Bytes(16, 0xA1), Bytes(32, 0xB2)), 49371, 7,
            SessionReady::DisplayKind::virtualDisplay, SessionReady::InputAvailability::available};
}

ServerHandshakeCoordinator hostSide() {
    return {ServerHello("Studio", Bytes(16, 0x42)), verifier(), ServerQualityPolicy(30, 20'000)};
}

ClientHandshakeCoordinator viewerSide(std::string typed = password,
                                      DisplayCapabilities own = capabilities()) {
    return {ClientHello("Viewer", std::nullopt), std::move(typed), std::move(own)};
}

// A provisioning callback that counts its calls and answers with `readyMessage()`, or throws.
struct Provisioner {
    // Shared, so copies of the provisioner, such as the one `runHost` takes by value, count into
    // the number the test reads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    bool fails = false;

    ServerHandshakeCoordinator::Provision callback() const {
        auto counter = calls;
        bool failing = fails;
        return [counter, failing](SessionOffer, DisplayCapabilities) -> asio::awaitable<SessionReady> {
            // Counted before the possible throw, so a failed attempt shows up as a call too.
            ++*counter;
            if (failing)
                throw std::runtime_error("no display");
            co_return readyMessage();
        };
    }
};

// A side of the handshake running in a task of its own.
template <class Result> struct Running {
    runtime::Task task;
    // Held through a pointer, so the running task and this struct refer to the same slot even
    // after the struct is moved.
    std::shared_ptr<std::optional<Result>> result = std::make_shared<std::optional<Result>>();

    // The result, after rethrowing what the run threw.
    Result get() {
        // The join must come first: error and result are settled only when the task has ended. A
        // run that takes longer than 20 seconds fails the test. If a run left neither an error nor
        // a result, `value()` throws.
        EXPECT_TRUE(task.join(20s));
        if (auto error = task.error())
            std::rethrow_exception(error);
        return result->value();
    }
};

Running<ServerHandshakeResult> runHost(std::shared_ptr<ControlFrameIO> channel, Provisioner provisioner = {},
                                       ServerHandshakeCoordinator coordinator = hostSide()) {
    Running<ServerHandshakeResult> running;
    auto result = running.result;
    // The closure owns copies of the channel pointer, coordinator and callback, so the run does
    // not depend on the caller's locals.
    running.task = runtime::Task::spawn(runtime::nextExecutor(),
                                        [channel, result, coordinator, provision = provisioner.callback()](
                                            std::stop_token token) -> asio::awaitable<void> {
                                            ServerHandshakeResult done =
                                                co_await coordinator.run(*channel, provision, token);
                                            result->emplace(std::move(done));
                                        });
    return running;
}

Running<ClientHandshakeResult> runViewer(std::shared_ptr<ControlFrameIO> channel,
                                         ClientHandshakeCoordinator coordinator = viewerSide()) {
    Running<ClientHandshakeResult> running;
    auto result = running.result;
    running.task =
        runtime::Task::spawn(runtime::nextExecutor(),
                             [channel, result, coordinator](std::stop_token token) -> asio::awaitable<void> {
                                 ClientHandshakeResult done = co_await coordinator.run(*channel, token);
                                 result->emplace(std::move(done));
                             });
    return running;
}

std::vector<std::pair<std::uint16_t, std::uint32_t>>
typesAndSequences(const std::vector<ControlFrame>& frames) {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> seen;
    for (const ControlFrame& frame : frames)
        seen.emplace_back(frame.header().type, frame.header().sequence);
    return seen;
}

std::pair<std::uint16_t, std::uint32_t> frameId(Type type, std::uint32_t sequence) {
    return {static_cast<std::uint16_t>(type), sequence};
}

// Both ends of one channel, in memory or over loopback TLS.
enum class Link { memory, loopbackTls };

class HandshakeOverLinkTest : public ::testing::TestWithParam<Link> {
protected:
    HandshakeOverLinkTest() {
        if (GetParam() == Link::memory) {
            auto [host, viewer] = MemoryFrameIO::pair();
            hostChannel = std::make_shared<RecordingFrameIO>(host);
            viewerChannel = std::make_shared<RecordingFrameIO>(viewer);
            return;
        }
        // The order is fixed: the port is read from a listener that is ready, the viewer connects
        // to it, and only then is there a connection for the host to pick up.
        listener = readyListener<ControlCase>();
        viewerConnection = ControlConnection::create("127.0.0.1", *listener->port(), viewerParameters());
        viewerConnection->start();
        auto connection = viewerConnection;
        run<void>([connection](std::stop_token token) { return connection->waitUntilReady(10, token); });
        hostConnection = nextConnection<ControlCase>(*listener);
        hostChannel =
            std::make_shared<RecordingFrameIO>(std::make_shared<NetworkControlFrameIO>(hostConnection));
        viewerChannel =
            std::make_shared<RecordingFrameIO>(std::make_shared<NetworkControlFrameIO>(viewerConnection));
    }

    ~HandshakeOverLinkTest() override {
        // Both ends are cancelled before either is drained. Connections are null for the memory
        // link, hence the checks.
        for (const auto& connection : {viewerConnection, hostConnection}) {
            if (connection)
                connection->cancel();
        }
        // Their streams end after their last state change is logged: no logging outlives the test.
        for (const auto& connection : {viewerConnection, hostConnection}) {
            if (!connection)
                continue;
            try {
                // Discards leftover frames until the stream ends. A cancelled connection may end
                // its stream with an error, which is of no interest here.
                while (nextWithin(*connection->frames(), 10s)) {
                }
            } catch (const std::exception&) {
            }
        }
        if (listener)
            listener->cancel();
    }

    std::shared_ptr<ControlListener> listener;
    std::shared_ptr<ControlConnection> viewerConnection;
    std::shared_ptr<ControlConnection> hostConnection;
    std::shared_ptr<RecordingFrameIO> hostChannel;
    std::shared_ptr<RecordingFrameIO> viewerChannel;
};

// With the right password both sides finish and hold the same offer and ready message. The frame
// lists pin down the whole conversation: five host frames and four viewer frames, each side
// counting from 0.
TEST_P(HandshakeOverLinkTest, ViewerAndHostAgreeWithTheRightPassword) {
    Provisioner provisioner;
    auto host = runHost(hostChannel, provisioner);
    auto viewer = runViewer(viewerChannel);
    ServerHandshakeResult hosted = host.get();
    ClientHandshakeResult viewed = viewer.get();

    using P = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
    EXPECT_EQ(typesAndSequences(hostChannel->sent()),
              P({frameId(Type::serverHello, 0), frameId(Type::authenticationChallenge, 1),
                 frameId(Type::authenticationResult, 2), frameId(Type::sessionOffer, 3),
                 frameId(Type::sessionReady, 4)}));
    EXPECT_EQ(typesAndSequences(viewerChannel->sent()),
              P({frameId(Type::clientHello, 0), frameId(Type::authenticationResponse, 1),
                 frameId(Type::clientCapabilities, 2), frameId(Type::sessionAccept, 3)}));
    for (const ControlFrame& frame : hostChannel->sent())
        EXPECT_EQ(frame.header().flags, 0);

    EXPECT_EQ(hosted.state, ServerSessionState::readyForMedia);
    // The host sent 0 to 4, so it goes on with 5; the viewer sent 0 to 3, so it goes on with 4
    // below.
    EXPECT_EQ(hosted.nextServerSequence, 5u);
    EXPECT_EQ(hosted.lastClientSequence, 3u);
    EXPECT_EQ(hosted.clientHello, ClientHello("Viewer", std::nullopt));
    EXPECT_EQ(hosted.capabilities, capabilities());
    EXPECT_EQ(hosted.ready, readyMessage());
    EXPECT_EQ(*provisioner.calls, 1);

    EXPECT_EQ(viewed.serverHello, hostSide().serverHello());
    EXPECT_EQ(viewed.offer, hosted.offer);
    // The viewer allows 60 frames per second and 50,000 kbit/s, the host's policy 30 and 20,000;
    // the offer carries the lower of each.
    EXPECT_EQ(viewed.offer.framesPerSecond(), 30);
    EXPECT_EQ(viewed.offer.bitrateKbps(), 20'000u);
    EXPECT_EQ(viewed.ready, readyMessage());
    EXPECT_EQ(viewed.nextClientSequence, 4u);
    EXPECT_EQ(viewed.lastServerSequence, 4u);
}

TEST_P(HandshakeOverLinkTest, AWrongPasswordGetsOneRejectionAndEndsBothSides) {
    Provisioner provisioner;
    auto host = runHost(hostChannel, provisioner);
    auto viewer = runViewer(viewerChannel, viewerSide("wrong horse"));
    // Both sides report the same error, although the host finds the mismatch itself and the viewer
    // only reads the result frame.
    expectError([&] { host.get(); }, HandshakeError::authenticationRejected());
    expectError([&] { viewer.get(); }, HandshakeError::authenticationRejected());

    const auto sent = hostChannel->sent();
    // Hello, challenge and the rejection; no offer follows.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(typesAndSequences({sent[2]}).front(), frameId(Type::authenticationResult, 2));
    EXPECT_EQ(AuthenticationResult::decodeTLV(sent[2].payload()), AuthenticationResult(false, 2000));
    EXPECT_EQ(viewerChannel->sent().size(), 2u); // nothing after the response
    EXPECT_EQ(*provisioner.calls, 0);
}

// A lock-out that answers as told and counts what it hears.
struct FakeLoginGate final : LoginAttemptGate {
    bool locked = false;
    // Plays a lock-out that sets in while the proof is being checked: the gate was open when
    // asked, yet turns the success down.
    bool lockedAtSuccess = false;
    int failures = 0;
    int successes = 0;
    bool isLockedOut() override { return locked; }
    void recordFailure() override { ++failures; }
    bool recordSuccess() override {
        ++successes;
        return !lockedAtSuccess;
    }
};

// Each case runs a full handshake with a fresh gate and compares the outcome and both counters.
// The refused cases must look alike from outside, whatever the reason was.
TEST(ServerHandshakeTest, TheLockOutIsAskedBeforeThePasswordAndHearsTheOutcome) {
    struct Case {
        const char* name;
        bool locked;
        bool lockedAtSuccess;
        const char* typed;
        bool admitted;
        int failures;
        int successes;
    };
    for (const Case& c : {
             Case{"right password", false, false, password, true, 0, 1},
             Case{"wrong password", false, false, "wrong horse", false, 1, 0},
             // Refused unchecked, exactly as a wrong password is refused.
             Case{"locked, right password", true, false, password, false, 0, 0},
             Case{"locked, wrong password", true, false, "wrong horse", false, 0, 0},
             Case{"locked as the right password came", false, true, password, false, 0, 1},
         }) {
        auto gate = std::make_shared<FakeLoginGate>();
        gate->locked = c.locked;
        gate->lockedAtSuccess = c.lockedAtSuccess;
        auto [hostEnd, viewerEnd] = MemoryFrameIO::pair();
        auto recorded = std::make_shared<RecordingFrameIO>(hostEnd);
        ServerHandshakeCoordinator coordinator(ServerHello("Studio", Bytes(16, 0x42)), verifier(),
                                               ServerQualityPolicy(30, 20'000), gate);
        auto host = runHost(recorded, {}, coordinator);
        auto viewer = runViewer(viewerEnd, viewerSide(c.typed));
        if (c.admitted) {
            EXPECT_NO_THROW(host.get()) << c.name;
            EXPECT_NO_THROW(viewer.get()) << c.name;
        } else {
            expectError([&] { host.get(); }, HandshakeError::authenticationRejected());
            expectError([&] { viewer.get(); }, HandshakeError::authenticationRejected());
            const auto sent = recorded->sent();
            ASSERT_EQ(sent.size(), 3u) << c.name;
            // The same frame for a wrong password and a lock-out, so the viewer cannot tell the
            // two apart.
            EXPECT_EQ(AuthenticationResult::decodeTLV(sent[2].payload()), AuthenticationResult(false, 2000))
                << c.name;
        }
        // Read after both runs were joined, so the host's task no longer touches these plain
        // integers.
        EXPECT_EQ(gate->failures, c.failures) << c.name;
        EXPECT_EQ(gate->successes, c.successes) << c.name;
    }
}

// Runs the link tests once per kind of channel and names the variants.
INSTANTIATE_TEST_SUITE_P(Links, HandshakeOverLinkTest, ::testing::Values(Link::memory, Link::loopbackTls),
                         [](const auto& info) {
                             return info.param == Link::memory ? "Memory" : "LoopbackTls";
                         });

// The next frame a script receives; fails the test when none arrives within ten seconds.
std::optional<ControlFrame> nextFrame(MemoryFrameIO& end) {
    auto frame = nextWithin(*end.inbox, 10s);
    if (!frame)
        ADD_FAILURE() << "no frame arrived";
    return frame;
}

// The other end of a coordinator under test, played frame by frame from the test thread.
struct Script {
    Script() {
        auto [one, other] = MemoryFrameIO::pair();
        // The coordinator under test gets `subject`; the script keeps `peer`.
        subject = one;
        peer = other;
    }

    void push(Type type, std::uint32_t sequence, Bytes payload) {
        // Writes straight into the subject's inbox. `send` is a coroutine and would need an
        // executor, which the test thread does not have.
        peer->peer.yield(ControlFrame(type, 0, sequence, std::move(payload)));
    }
    std::optional<ControlFrame> read() { return nextFrame(*peer); }
    // Frames the subject sent that the script has not read; call once the subject's run has ended.
    std::vector<ControlFrame> remaining() {
        std::vector<ControlFrame> frames;
        // Finishing the inbox lets the blocking read return empty after the last frame instead of
        // waiting for more. A subject still running would have its later frames missed.
        peer->deliver.finish();
        while (auto frame = peer->inbox->nextBlocking())
            frames.push_back(std::move(*frame));
        return frames;
    }

    // As a viewer against the real host side.
    void pushHello(std::uint32_t sequence) {
        push(Type::clientHello, sequence, ClientHello("Viewer", std::nullopt).encodeTLV());
    }
    // Reads the host's hello and challenge, and answers with the right proof.
    void answerChallenge(std::uint32_t sequence) {
        // The first read drops the host's hello, so the second yields the challenge.
        read();
        const auto challengeFrame = read();
        ASSERT_TRUE(challengeFrame);
        const auto challenge = AuthenticationChallenge::decodeTLV(challengeFrame->payload());
        const auto response =
            PasswordAuthentication::response(verifier().derivedKey(), challenge, Bytes(32, 0x07));
        push(Type::authenticationResponse, sequence, response.encodeTLV());
    }
    void pushCapabilities(std::uint32_t sequence) {
        read(); // the result
        push(Type::clientCapabilities, sequence, capabilities().encodeTLV());
    }

    // As a host against the real viewer side.
    void pushHelloAndChallenge(std::uint32_t iterations = ClientHandshakeCoordinator::minimumIterations) {
        read(); // the hello
        push(Type::serverHello, 0, hostSide().serverHello().encodeTLV());
        push(Type::authenticationChallenge, 1,
             AuthenticationChallenge(verifier().salt(), iterations, Bytes(32, 0x11)).encodeTLV());
    }
    // Welcomes the viewer without looking at its proof. Both reads empty the inbox, so `remaining`
    // later shows only what came after the capabilities.
    void acceptProof() {
        read(); // the response
        push(Type::authenticationResult, 2, AuthenticationResult(true, 0).encodeTLV());
        read(); // the capabilities
    }

    std::shared_ptr<MemoryFrameIO> subject;
    std::shared_ptr<MemoryFrameIO> peer;
};

// Gaps and a start above 0 are fine as long as every number exceeds the one before: 10, 11, 50, 51
// passes. The last row ends on the largest 32-bit value, which is still a valid number.
TEST(ServerHandshakeTest, ViewerNumbersOnlyHaveToGrow) {
    for (const auto& numbers :
         {std::vector<std::uint32_t>{0, 1, 2, 3}, {10, 11, 50, 51}, {7, 8, 9, 0xFFFFFFFF}}) {
        Script script;
        auto running = runHost(script.subject);
        script.pushHello(numbers[0]);
        script.answerChallenge(numbers[1]);
        script.pushCapabilities(numbers[2]);
        script.read(); // the offer
        script.push(Type::sessionAccept, numbers[3], {});
        EXPECT_EQ(running.get().lastClientSequence, numbers[3]);
    }
}

// Sends a second frame that is wrong in more than one way and expects the complaint about its
// number. The payload is three zero bytes, so the error also shows that the number is checked
// before the payload is decoded.
TEST(ServerHandshakeTest, SequenceIsCheckedBeforeType) {
    struct Case {
        std::uint32_t hello;
        Type type;
        std::uint32_t next;
    };
    // After 0xFFFFFFFF nothing can follow: 0 does not count as a wrap-around, and the same value
    // is a repeat. The third case has both a wrong type and a repeated 5; the fourth has the
    // awaited type but goes back from 5 to 4.
    for (const Case& c : {Case{0xFFFFFFFF, Type::authenticationResponse, 0},
                          Case{0xFFFFFFFF, Type::authenticationResponse, 0xFFFFFFFF},
                          Case{5, Type::clientCapabilities, 5}, Case{5, Type::authenticationResponse, 4}}) {
        Script script;
        auto running = runHost(script.subject);
        script.pushHello(c.hello);
        script.push(c.type, c.next, Bytes(3, 0));
        expectError([&] { running.get(); }, SessionStateError::replayedSequence(c.next, c.hello));
    }
}

// An unexpected type is reported with the awaited type by name and the received one as a raw
// number, so a value without a name can be shown too, such as 0x99 as 153.
TEST(ServerHandshakeTest, UnexpectedTypesNameWhatWasAwaited) {
    Script first;
    auto opening = runHost(first.subject);
    first.push(Type::authenticationResponse, 0, {});
    expectError([&] { opening.get(); }, HandshakeError::unexpectedMessage(Type::clientHello, 4));
    EXPECT_EQ(HandshakeError::unexpectedMessage(Type::clientHello, 0x99).description(),
              "expected clientHello, received control type 153");

    Script script;
    auto running = runHost(script.subject);
    script.pushHello(0);
    script.read();
    script.read();
    // Number and payload are in order here, so the type alone is at fault.
    script.push(Type::clientCapabilities, 1, capabilities().encodeTLV());
    try {
        running.get();
        ADD_FAILURE() << "no error";
    } catch (const HandshakeError& error) {
        EXPECT_EQ(std::string(error.what()), "expected authenticationResponse, received control type 16");
    }
}

// One zero byte in the accept is enough to end the run, and it must happen before the callback is
// called.
TEST(ServerHandshakeTest, ANonEmptyAcceptFailsBeforeProvisioning) {
    Script script;
    Provisioner provisioner;
    auto running = runHost(script.subject, provisioner);
    script.pushHello(0);
    script.answerChallenge(1);
    script.pushCapabilities(2);
    // Takes the offer out of the inbox, so `remaining` below would show a ready frame if one had
    // been sent.
    script.read();
    script.push(Type::sessionAccept, 3, Bytes(1, 0));
    expectError([&] { running.get(); }, HandshakeError::nonEmptySessionAccept());
    EXPECT_EQ(*provisioner.calls, 0);
    EXPECT_TRUE(script.remaining().empty());
}

// The callback's exception comes out of the run unchanged, and the viewer gets no frame telling it
// of the failure.
TEST(ServerHandshakeTest, AFailedProvisioningLeavesTheOfferAsTheLastFrame) {
    Script script;
    Provisioner provisioner;
    provisioner.fails = true;
    auto running = runHost(script.subject, provisioner);
    script.pushHello(0);
    script.answerChallenge(1);
    script.pushCapabilities(2);
    const auto offer = script.read();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->header().type, static_cast<std::uint16_t>(Type::sessionOffer));
    script.push(Type::sessionAccept, 3, {});
    try {
        running.get();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "no display");
    }
    EXPECT_EQ(*provisioner.calls, 1);
    EXPECT_TRUE(script.remaining().empty());
}

TEST(ServerHandshakeTest, RunEndsWhenItsTokenIsStopped) {
    Script script;
    auto running = runHost(script.subject);
    // No frame is pushed, so the stop is what ends the wait for the viewer's hello.
    running.task.cancel();
    EXPECT_THROW(running.get(), runtime::CancellationError);
}

// Checks the comparison by itself first, then its effect in a run. Each refused offer departs from
// the viewer's capabilities in one respect.
TEST(ClientHandshakeTest, OffersAreCheckedAgainstTheCapabilities) {
    struct Case {
        const char* what;
        SessionOffer offer;
        bool accepted;
    };
    // Limits are inclusive: 30 frames and 50,000 kbit/s pass, while 31 or 50,001 do not. The size
    // must match exactly, so 1080 lines are refused although they would fit into 1200.
    const std::vector<Case> cases = {
        {"at the maximums", SessionOffer(1920, 1200, 1920, 1200, 1, 30, VideoCodec::h264, 50'000), true},
        {"another height", SessionOffer(1920, 1080, 1920, 1080, 1, 30, VideoCodec::h264, 20'000), false},
        {"one frame too many", SessionOffer(1920, 1200, 1920, 1200, 1, 31, VideoCodec::h264, 20'000), false},
        {"bitrate over", SessionOffer(1920, 1200, 1920, 1200, 1, 30, VideoCodec::h264, 50'001), false},
        {"codec not offered", SessionOffer(1920, 1200, 1920, 1200, 1, 30, VideoCodec::hevc, 20'000), false},
    };
    DisplayCapabilities own = capabilities();
    // Lowered from the default 60, as 31 frames would otherwise be within the limit.
    own.maximumFramesPerSecond = 30;
    for (const Case& c : cases)
        EXPECT_EQ(ClientHandshakeCoordinator::offerMatches(c.offer, own), c.accepted) << c.what;

    // In a run, a mismatch ends it without an accept.
    Script script;
    auto running = runViewer(script.subject);
    script.pushHelloAndChallenge();
    script.acceptProof();
    // This viewer keeps the default limit of 60 frames, so the offer with another height is used:
    // it mismatches here as well.
    script.push(Type::sessionOffer, 3, cases[1].offer.encodeTLV());
    expectError([&] { running.get(); }, HandshakeError::offerDoesNotMatchCapabilities());
    // Hello, response and capabilities were already read, so an accept would be left over here.
    EXPECT_TRUE(script.remaining().empty());
}

// One iteration below the minimum, 99,999 against 100,000, ends the run. Only the hello was read,
// so a proof sent in spite of it would show up in `remaining`.
TEST(ClientHandshakeTest, ACheapKeyDerivationIsRefusedBeforeAnswering) {
    Script script;
    auto running = runViewer(script.subject);
    script.pushHelloAndChallenge(ClientHandshakeCoordinator::minimumIterations - 1);
    expectError([&] { running.get(); }, HandshakeError::weakKeyDerivation(99'999, 100'000));
    EXPECT_TRUE(script.remaining().empty());
}

TEST(ClientHandshakeTest, ARejectionEndsTheViewerWithoutFurtherFrames) {
    Script script;
    auto running = runViewer(script.subject);
    script.pushHelloAndChallenge();
    // Takes the viewer's response out first, so the check at the end is about capabilities sent
    // after the rejection.
    script.read();
    script.push(Type::authenticationResult, 2, AuthenticationResult(false, 0).encodeTLV());
    expectError([&] { running.get(); }, HandshakeError::authenticationRejected());
    EXPECT_TRUE(script.remaining().empty());
}

// The viewer holds the host to the same rule: a challenge numbered 5 after a hello numbered 5 is a
// repeat, even though its type is the awaited one. Its empty payload does not matter, because the
// number is checked first.
TEST(ClientHandshakeTest, HostNumbersMustGrowEvenForTheAwaitedType) {
    Script script;
    auto running = runViewer(script.subject);
    script.read();
    script.push(Type::serverHello, 5, hostSide().serverHello().encodeTLV());
    script.push(Type::authenticationChallenge, 5, Bytes());
    expectError([&] { running.get(); }, SessionStateError::replayedSequence(5, 5));
}

} // namespace
} // namespace orvant::testing
