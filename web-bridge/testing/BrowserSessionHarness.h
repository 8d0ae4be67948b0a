#pragma once

#include "platform/cursor/testing/FakeCursorSource.h"
#include "platform/display/testing/FakeDisplayServer.h"
#include "platform/display/testing/FakeVirtualMonitorHost.h"
#include "platform/input/testing/FakeInjectionBackend.h"
#include "platform/input/testing/FakeInputSourceBackend.h"
#include "platform/power/HostEventHub.h"
#include "platform/runtime/OneShotContinuation.h"
#include "platform/runtime/testing/Eventually.h"
#include "platform/runtime/testing/FakeClock.h"
#include "server-core/testing/FakeCapturePipeline.h"
#include "server-core/testing/FakePasteboard.h"
#include "web-bridge/sessions/WebSessionCoordinator.h"
#include "web-bridge/testing/BrowserE2EEPeer.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvant::testing {

inline constexpr std::chrono::seconds guardTime{10};

// A browser on a virtual (relayed) channel, speaking the browser messages: it agrees encryption with the
// host like the browser client and opens everything the host sends, in the order it was sent.
class TestBrowser : public std::enable_shared_from_this<TestBrowser> {
public:
    // What the host sent, opened when it came sealed.
    struct Received {
        bool isText = false;
        bool sealed = false;
        std::string text;
        Bytes frame;
        WebSocketFrameInfo info;
        nlohmann::json json() const { return nlohmann::json::parse(text, nullptr, false); }
        std::string type() const;
        // A binary frame whose first byte is `tag`.
        bool isFrameOf(std::uint8_t tag) const { return !isText && !frame.empty() && frame[0] == tag; }
    };

    // The channel's operations hold the browser weakly: a session may outlive the test's browser.
    static std::shared_ptr<TestBrowser> make();

    const std::shared_ptr<WebSocketChannel>& channel() const { return channel_; }
    const std::string& id() const { return channel_->id(); }

    void sendPlain(const std::string& json);
    // Sealed as an "e2ee" envelope, or as a 0x0B frame.
    void send(const std::string& json, bool asFrame = false);
    void sendRaw(WebSocketMessage message);
    // The browser goes away.
    void leave();

    // Sends the hello and takes the host's answer; false when it was refused.
    bool agreeEncryption(std::optional<Bytes> hostIdentityKey = std::nullopt);
    // Encryption, then "auth" with the password; true when the login succeeded.
    bool logIn(const std::string& password);
    // ... then "capabilities"; true once "sessionReady" came.
    bool joinCapture(const nlohmann::json& capabilities = nlohmann::json::object());

    // The next message not yet taken; texts and frames in arrival order.
    std::optional<Received> next(std::chrono::milliseconds timeout = guardTime);
    // Skips messages until one of `type` (texts) comes; none after the timeout.
    std::optional<nlohmann::json> waitFor(const std::string& type, std::chrono::milliseconds timeout = guardTime);
    // Skips messages until a frame with this tag comes.
    std::optional<Bytes> waitForFrame(std::uint8_t tag, std::chrono::milliseconds timeout = guardTime);
    // Skips messages until a wanted one comes; none after the timeout.
    std::optional<Received> nextWhere(const std::function<bool(const Received&)>& wanted,
                                      std::chrono::milliseconds timeout = guardTime);
    // Sends "getClipboard" and returns everything received before its answer: the loop handles messages
    // in order, so what came before it is all that the earlier messages caused.
    std::vector<Received> untilSentinel();
    std::vector<Received> all();

    // Holds the host's next awaited send of an "e2ee_server_hello" (a slow link during a new handshake)
    // until releaseHello(); helloHeld() turns true once the host waits in that send.
    void holdNextHello();
    bool helloHeld();
    void releaseHello();

    // Why the host closed the channel, once it did.
    std::optional<std::string> waitClosed(std::chrono::milliseconds timeout = guardTime);
    bool isClosed();

    // Messages that arrived unsealed after encryption was ready (never allowed), and sealed ones that did
    // not open.
    int plainAfterReady();
    int unopened();
    int helloCount();

    std::atomic<int> inFlight{0};
    // When set, binary frames are only counted, neither opened nor kept: a browser that costs the host's
    // threads nothing beyond the send.
    std::atomic<bool> countsFramesOnly{false};
    std::atomic<std::uint64_t> countedFrames{0};
    BrowserE2EEPeer peer;

private:
    void deliver(Received received);

    std::shared_ptr<WebSocketChannel> channel_;
    WebSocketChannel::MessageStream::Continuation continuation_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Received> pending_;
    std::vector<Received> history_;
    std::optional<std::string> closeReason_;
    std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> helloGate_; // armed for the next hello
    std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> heldHello_; // until released
    bool helloHeld_ = false;
    bool encryptionReady_ = false;
    // The hello is taken where it arrives, in order, as a browser does: what follows it is sealed with
    // the new keys.
    std::optional<std::optional<Bytes>> expectedHello_;
    std::optional<bool> helloAccepted_;
    int plainAfterReady_ = 0;
    int unopened_ = 0;
    int hellos_ = 0;
};

// The coordinator among fakes: a capture the test drives, a fake desktop for input, cursor, clipboard and
// input sources, power fakes, and a clock the test moves.
class SessionHarness {
public:
    struct Options {
        bool useCaptureStarter = true;
        bool accessibility = true;
        bool allowPhysicalFallback = false;
        WebSessionProviders providers;
    };

    SessionHarness();
    explicit SessionHarness(Options options);
    ~SessionHarness();

    static constexpr const char* password = "open sesame";

    // A browser whose session runs on the coordinator; `finished` turns true when handle() returned.
    std::shared_ptr<TestBrowser> connect();
    bool sessionsFinished(std::size_t count);

    // The capture starts the coordinator made, in order.
    std::vector<std::shared_ptr<FakeCapturePipeline>> pipelines();
    std::shared_ptr<FakeCapturePipeline> pipeline(std::size_t index = 0);
    std::vector<CaptureRequest> requests();
    // Blocks the next capture starts until release() (or fails them).
    void holdStarts();
    void release();
    std::atomic<int> failingStarts{0};

    // Moves the clock and lets the coordinator's background work settle: its three monitors and `extra`
    // sleepers of its own sleep again.
    void advance(std::chrono::nanoseconds by, std::size_t extraSleepers = 0);
    bool settle(std::size_t extraSleepers = 0);

    std::vector<WebTrafficSnapshot> snapshots();

    Options options;
    runtime::testing::FakeClock clock;
    runtime::testing::FakeClock sideClock; // for the managers whose timing is not under test
    TemporaryFolder folder;
    std::shared_ptr<power::HostEventHub> hostEvents = std::make_shared<power::HostEventHub>();
    std::shared_ptr<PowerAssertionManager> power;
    std::shared_ptr<input::testing::FakeInputSourceBackend> sourceBackend =
        std::make_shared<input::testing::FakeInputSourceBackend>();
    std::shared_ptr<InputSourceManager> inputSources;
    std::shared_ptr<cursor::testing::FakeCursorSource> cursorSource = std::make_shared<cursor::testing::FakeCursorSource>();
    std::unique_ptr<SystemCursorTracker> cursor;
    std::shared_ptr<input::testing::FakeInjectionBackend> injection =
        std::make_shared<input::testing::FakeInjectionBackend>();
    std::unique_ptr<AccessibilityStatus> accessibility;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    display::testing::FakeDisplayServer displays;
    std::unique_ptr<display::testing::FakeVirtualMonitorHost> monitors;
    std::unique_ptr<DisplayWaker> waker;
    std::unique_ptr<DisplayProvisioningEnvironment> displayEnvironment;
    AuthRestartManager restartInfo;
    std::atomic<bool> screenLocked{false};
    std::atomic<int> lockoutFailures{0};
    std::atomic<int> lockoutSuccesses{0};
    std::optional<int> lockedOutSeconds;
    std::shared_ptr<WebSessionCoordinator> coordinator;

private:
    asio::awaitable<WebSessionCoordinator::StartedCapture> start(CaptureRequest request);

    std::mutex lock_;
    std::vector<std::shared_ptr<FakeCapturePipeline>> pipelines_;
    std::vector<CaptureRequest> requests_;
    std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> gate_;
    std::weak_ptr<InputInjector> injector_; // the last the coordinator made
    std::vector<WebTrafficSnapshot> snapshots_;
    std::shared_ptr<std::atomic<std::size_t>> finished_ = std::make_shared<std::atomic<std::size_t>>(0);
};

std::string text(const nlohmann::json& message);
// The types of texts, and "frame:" with the tag of frames, in order.
std::vector<std::string> typesOf(const std::vector<TestBrowser::Received>& messages);

} // namespace orvant::testing
