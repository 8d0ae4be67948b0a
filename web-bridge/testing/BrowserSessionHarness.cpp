/*
 * Runs a WebSessionCoordinator against browsers that exist only in memory, with fakes for
 * displays, power, input and capture. A TestBrowser sits behind a virtual WebSocket channel: what
 * a test sends goes into the channel's stream, and what the host sends arrives in deliver, which
 * opens it and queues it for the waiting methods. SessionHarness builds the coordinator's
 * surroundings, and connect starts a session for a new browser. Host work runs on other threads,
 * so each class guards its records with its own lock_. Coordinator time stands still until a test
 * calls advance, which then waits for the timers to be set again.
 */
#include "web-bridge/testing/BrowserSessionHarness.h"

#include "platform/power/testing/FakeDisplayControl.h"
#include "platform/power/testing/FakeKeepAwakeLauncher.h"
#include "platform/power/testing/FakeProcessSignaller.h"
#include "platform/power/testing/FakeSleepInhibitor.h"
#include "platform/runtime/testing/Eventually.h"
#include "protocol/CapabilityNegotiator.h"
#include "protocol/JSONText.h"
#include "security/PBKDF2.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

namespace orvant::testing {

namespace {

struct NoWaker final : DisplayWaker {
    void wakeDisplay() override {}
};

// The verifier gets the same salt and round count as the derivation, since it can match a password
// only by repeating it. SessionHarness::password is the one that logs in.
PasswordVerifier testVerifier() {
    const Bytes salt(16, 0x5A);
    const SecretBytes key = PBKDF2::deriveSHA256(asBytes(SessionHarness::password), salt, 1000, 32);
    return PasswordVerifier(salt, 1000, key);
}

} // namespace

// Empty for binary frames and for text without a string "type", so callers can compare the result
// without checking first.
std::string TestBrowser::Received::type() const {
    if (!isText)
        return {};
    const nlohmann::json parsed = json();
    if (!parsed.is_object() || !parsed.contains("type") || !parsed["type"].is_string())
        return {};
    return parsed["type"].get<std::string>();
}

std::shared_ptr<TestBrowser> TestBrowser::make() {
    auto browser = std::make_shared<TestBrowser>();
    // The browser owns the channel and the channel owns these callbacks, so a strong pointer here
    // would keep all of them alive forever. Once the browser is gone, sends are dropped.
    const std::weak_ptr<TestBrowser> weak = browser;
    // The stream is unbounded, so a test can send any number of messages before the host reads
    // them.
    auto [stream, continuation] = WebSocketChannel::MessageStream::makeStream(BufferingPolicy::unbounded());
    browser->continuation_ = continuation;
    WebSocketChannel::VirtualOperations operations;
    operations.sendText = [weak](std::string text) -> asio::awaitable<void> {
        if (auto self = weak.lock()) {
            std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> gate;
            {
                std::lock_guard guard(self->lock_);
                // Looks at the raw text, so only a plain hello matches; one inside an "e2ee"
                // envelope is base64 and passes.
                if (self->helloGate_ && text.find("\"e2ee_server_hello\"") != std::string::npos) {
                    // Taking the gate out makes it hold a single hello; later ones go straight
                    // through.
                    gate = std::exchange(self->helloGate_, nullptr);
                    self->helloHeld_ = true;
                }
            }
            // Wakes helloHeld, which waits for the flag set above.
            self->changed_.notify_all();
            // The wait comes after the lock is dropped, because releaseHello needs that lock. The
            // hello is delivered only afterwards, so until then the browser has no keys from it.
            if (gate)
                co_await gate->wait();
            Received received;
            received.isText = true;
            received.text = std::move(text);
            self->deliver(std::move(received));
        }
        co_return;
    };
    // The fast sends do not look at the hello gate; only sendText can be held.
    operations.sendFastText = [weak](std::string text) {
        if (auto self = weak.lock()) {
            Received received;
            received.isText = true;
            received.text = std::move(text);
            self->deliver(std::move(received));
        }
    };
    operations.sendFastBinary = [weak](Bytes bytes, WebSocketFrameInfo info) {
        if (auto self = weak.lock()) {
            Received received;
            received.frame = std::move(bytes);
            received.info = info;
            self->deliver(std::move(received));
        }
    };
    // Reports the browser's own inFlight value, not a count of sends made here, so it can be set
    // to imitate a slow connection.
    operations.inFlightSends = [weak] {
        auto self = weak.lock();
        return self ? self->inFlight.load() : 0;
    };
    operations.onCloseWithReason = [weak](std::string reason) {
        if (auto self = weak.lock()) {
            {
                std::lock_guard guard(self->lock_);
                self->closeReason_ = std::move(reason);
            }
            self->changed_.notify_all();
        }
    };
    browser->channel_ = WebSocketChannel::makeVirtual(continuation, stream, std::move(operations));
    return browser;
}

// Opens and records one host message. The peer is used under lock_ because send seals with the
// same object from the test's thread. A message that does not open is still queued, as it came and
// not marked sealed.
void TestBrowser::deliver(Received received) {
    // Counted frames are neither opened nor stored, so the peer's host counter stays where it was.
    // Later frames still open, since gaps are allowed.
    if (!received.isText && countsFramesOnly) {
        ++countedFrames;
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (received.isText) {
            // This is the outer type, read before opening. The hello check below therefore sees
            // only hellos that came in plain, not one inside an envelope.
            const std::string type = received.type();
            if (type == "e2ee") {
                if (std::optional<std::string> opened = peer.openEnvelope(received.text)) {
                    received.text = std::move(*opened);
                    received.sealed = true;
                } else {
                    ++unopened_;
                }
            } else if (encryptionReady_ && type != "e2ee_server_hello" && type != "e2ee_error") {
                // Hellos and "e2ee_error" are left out of this count; any other plain text after
                // the agreement is included.
                ++plainAfterReady_;
            }
            if (type == "e2ee_server_hello") {
                ++hellos_;
                // One call of agreeEncryption takes one hello. A hello that nobody expects is
                // counted but does not touch the keys.
                if (expectedHello_) {
                    helloAccepted_ = peer.acceptServerHello(received.text, *expectedHello_);
                    // Readiness is never taken back: a refused later hello leaves the old keys in
                    // use.
                    encryptionReady_ = encryptionReady_ || *helloAccepted_;
                    expectedHello_.reset();
                }
            }
        } else if (!received.frame.empty() && received.frame[0] == E2EESessionManager::tagE2EEFrame) {
            if (std::optional<Bytes> opened = peer.openFrame(received.frame)) {
                received.frame = std::move(*opened);
                received.sealed = true;
            } else {
                ++unopened_;
            }
        } else if (encryptionReady_) {
            ++plainAfterReady_;
        }
        // next consumes pending_, while history_ keeps every stored message for all().
        pending_.push_back(received);
        history_.push_back(std::move(received));
    }
    changed_.notify_all();
}

// Goes around the peer, so no message counter is used up.
void TestBrowser::sendPlain(const std::string& json) {
    sendRaw(WebSocketMessage::text(json));
}

void TestBrowser::send(const std::string& json, bool asFrame) {
    // Built under the lock but sent after it, hence the optional that outlives the block.
    std::optional<WebSocketMessage> message;
    {
        // The peer's keys change where the host's hello arrives, on the host's threads.
        std::lock_guard guard(lock_);
        message = asFrame ? WebSocketMessage::binary(peer.sealFrame(json)) : WebSocketMessage::text(peer.sealEnvelope(json));
    }
    sendRaw(std::move(*message));
}

void TestBrowser::sendRaw(WebSocketMessage message) {
    continuation_.yield(std::move(message));
}

// The close travels through the same stream as the messages, so the host reads everything sent
// earlier first.
void TestBrowser::leave() {
    continuation_.yield(WebSocketMessage::close());
}

// Sends the hello and waits for the host's answer, which deliver checks on arrival. False means
// that no answer came in time or that the peer refused it.
bool TestBrowser::agreeEncryption(std::optional<Bytes> hostIdentityKey) {
    bool ready = false;
    {
        std::lock_guard guard(lock_);
        ready = encryptionReady_;
        // Set before the hello goes out, because the answer can arrive on another thread at once.
        expectedHello_ = std::move(hostIdentityKey);
        helloAccepted_.reset();
    }
    // Once encryption is ready, only sealed messages count: a new handshake goes sealed too.
    if (ready)
        send(peer.clientHello());
    else
        sendPlain(peer.clientHello());
    if (!waitFor("e2ee_server_hello"))
        return false;
    std::lock_guard guard(lock_);
    // deliver stores the verdict under the same lock before it queues the hello, so it is already
    // there when the wait ends.
    return helloAccepted_.value_or(false);
}

// Agrees without an expected identity key, so the host's signature is not checked on this path. A
// timeout or an answer without "success" counts as a failed login.
bool TestBrowser::logIn(const std::string& password) {
    if (!agreeEncryption())
        return false;
    nlohmann::json auth{{"type", "auth"}, {"password", password}};
    send(jsonText(auth));
    std::optional<nlohmann::json> result = waitFor("authResult");
    return result && result->value("success", false);
}

bool TestBrowser::joinCapture(const nlohmann::json& capabilities) {
    if (!logIn(SessionHarness::password))
        return false;
    // Works on a copy, and any "type" the caller put in is overwritten.
    nlohmann::json message = capabilities;
    message["type"] = "capabilities";
    send(jsonText(message));
    return waitFor("sessionReady").has_value();
}

std::optional<TestBrowser::Received> TestBrowser::next(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The condition is tested before waiting, so a message already queued is returned even with a
    // timeout of zero.
    if (!changed_.wait_for(guard, timeout, [&] { return !pending_.empty(); }))
        return std::nullopt;
    Received received = std::move(pending_.front());
    pending_.pop_front();
    return received;
}

// Messages that do not match are taken off the queue and lost to later waits, though all() still
// has them. Tests must therefore wait for messages in the order they arrive.
std::optional<TestBrowser::Received>
TestBrowser::nextWhere(const std::function<bool(const Received&)>& wanted, std::chrono::milliseconds timeout) {
    // One deadline covers the whole search: with 100 ms, a message skipped after 40 ms leaves 60
    // ms for the rest.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the wait is zero rather than negative, so messages already queued are
        // still looked through.
        std::optional<Received> received = next(std::max(left, std::chrono::milliseconds(0)));
        if (!received || wanted(*received))
            return received;
    }
}

std::optional<nlohmann::json> TestBrowser::waitFor(const std::string& type, std::chrono::milliseconds timeout) {
    std::optional<Received> received =
        nextWhere([&type](const Received& candidate) { return candidate.type() == type; }, timeout);
    if (!received)
        return std::nullopt;
    return received->json();
}

// The tag is matched against the opened content, since deliver has replaced a sealed frame with
// what was inside it.
std::optional<Bytes> TestBrowser::waitForFrame(std::uint8_t tag, std::chrono::milliseconds timeout) {
    std::optional<Received> received =
        nextWhere([tag](const Received& candidate) { return candidate.isFrameOf(tag); }, timeout);
    if (!received)
        return std::nullopt;
    return std::move(received->frame);
}

// Collects what arrives before the answer to a clipboard request, which marks the end. Encryption
// must be agreed first, because the request goes sealed. A "clipboardData" still queued from an
// earlier request would end the list too soon.
std::vector<TestBrowser::Received> TestBrowser::untilSentinel() {
    send(R"({"type":"getClipboard"})");
    std::vector<Received> before;
    while (std::optional<Received> received = next()) {
        if (received->type() == "clipboardData")
            return before;
        before.push_back(std::move(*received));
    }
    // Records a test failure without stopping the test, and the caller still gets what had
    // arrived.
    ADD_FAILURE() << "the sentinel was not answered";
    return before;
}

std::vector<TestBrowser::Received> TestBrowser::all() {
    std::lock_guard guard(lock_);
    return history_;
}

// Two pointers share one gate: sendText clears helloGate_ when it catches a hello, and heldHello_
// stays behind so releaseHello can find it. Call this before the hello is sent.
void TestBrowser::holdNextHello() {
    std::lock_guard guard(lock_);
    helloGate_ = runtime::OneShotContinuation<runtime::Unit>::make();
    heldHello_ = helloGate_;
    helloHeld_ = false;
}

// The flag stays set after the release, until the next holdNextHello clears it.
bool TestBrowser::helloHeld() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, guardTime, [&] { return helloHeld_; });
}

void TestBrowser::releaseHello() {
    std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> gate;
    {
        std::lock_guard guard(lock_);
        gate = std::exchange(heldHello_, nullptr);
    }
    // Resumed outside the lock, because the held send goes on to deliver, which takes it. A second
    // call finds no gate and does nothing.
    if (gate)
        gate->resume(runtime::Unit{});
}

std::optional<std::string> TestBrowser::waitClosed(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The wait's own result is not needed: after a timeout the reason is still unset and none is
    // returned. An empty reason still counts as closed.
    changed_.wait_for(guard, timeout, [&] { return closeReason_.has_value(); });
    return closeReason_;
}

bool TestBrowser::isClosed() {
    std::lock_guard guard(lock_);
    return closeReason_.has_value();
}

int TestBrowser::plainAfterReady() {
    std::lock_guard guard(lock_);
    return plainAfterReady_;
}

int TestBrowser::unopened() {
    std::lock_guard guard(lock_);
    return unopened_;
}

int TestBrowser::helloCount() {
    std::lock_guard guard(lock_);
    return hellos_;
}

SessionHarness::SessionHarness()
    : SessionHarness(Options{}) {}

// Builds the fakes first, then the environment that points at them, then the coordinator. The
// environment holds raw pointers to the clock, power, cursor, accessibility and displays, so these
// must outlive the coordinator's sessions.
SessionHarness::SessionHarness(Options chosen)
    : options(std::move(chosen)) {
    PowerAssertionPlatform platform;
    platform.inhibitor = std::make_shared<power::testing::FakeSleepInhibitor>();
    platform.keepAwake = std::make_shared<power::testing::FakeKeepAwakeLauncher>();
    platform.hostEvents = hostEvents;
    platform.display = std::make_shared<power::testing::FakeDisplayControl>();
    platform.processes = std::make_shared<power::testing::FakeProcessSignaller>();
    // Power, accessibility and the injectors run on sideClock, so their timers do not show up
    // among the sleepers that settle counts on clock, and advance does not move them.
    platform.clock = &sideClock;
    // Points into the harness's own folder, so the power supplies of the machine running the tests
    // are not read.
    platform.powerSupplyRoot = folder.path() / "no-power-supplies";
    power = PowerAssertionManager::create(platform);

    sourceBackend->sources = std::vector<input::InputSourceProperties>{{"xkb.us.English (US)", "English (US)", true},
                                                                        {"xkb.ru.Russian", "Russian", true}};
    sourceBackend->current = sourceBackend->sources->front();
    inputSources = InputSourceManager::create(sourceBackend);
    cursor = std::make_unique<SystemCursorTracker>(cursorSource);
    // Display 7 here, in the display fakes below and in start is one and the same 1920 by 1080
    // screen; its number has to agree in all of them.
    injection->displays[7] = input::ScreenRect{0, 0, 1920, 1080};
    // Copied into the callback, so changing options after construction has no effect on the
    // answer.
    const bool granted = options.accessibility;
    accessibility = std::make_unique<AccessibilityStatus>([granted] { return granted; }, sideClock);

    displays.setMainDisplay({7, 1920, 1080, 1920, 1080});
    displays.add({7, {0, 0, 1920, 1080}});
    monitors = std::make_unique<display::testing::FakeVirtualMonitorHost>(displays);
    waker = std::make_unique<NoWaker>();
    // Takes the monitors and the waker by dereferencing them, so both must exist by now.
    displayEnvironment = std::make_unique<DisplayProvisioningEnvironment>(DisplayProvisioningEnvironment{
        *monitors, displays, *waker, clock, [](std::span<std::uint8_t> out) {
            // Fixed bytes in place of random ones make whatever is derived from them repeat from
            // run to run.
            std::fill(out.begin(), out.end(), 0x11);
            return 1;
        }});

    WebSessionEnvironment environment;
    environment.clock = &clock;
    environment.power = power.get();
    environment.restartInfo = &restartInfo;
    // Stands in for a machine restart: one fixed password gives the success text, and any other
    // throws as a refused password would.
    environment.performAuthRestart = [](std::optional<std::string>, const std::string& password, bool) -> std::string {
        if (password != "admin")
            throw std::runtime_error("Неверный пароль администратора");
        return "Restarting";
    };
    environment.inputSources = inputSources;
    environment.cursor = cursor.get();
    AccessibilityStatus* status = accessibility.get();
    auto backend = injection;
    // Each call makes a new injector over the same backend, so input from all sessions lands in
    // one place. The latest is remembered for the destructor to wait on.
    environment.makeInjector = [backend, status, this] {
        InputInjector::Dependencies dependencies;
        dependencies.backend = backend;
        dependencies.accessibility = status;
        dependencies.clock = &sideClock;
        dependencies.toggleInputSource = [] {};
        auto injector = std::make_shared<InputInjector>(std::move(dependencies));
        std::lock_guard guard(lock_);
        injector_ = injector;
        return injector;
    };
    environment.accessibilityGranted = [status] { return status->granted(false); };
    environment.displays = displayEnvironment.get();
    environment.hostEvents = hostEvents;
    environment.pasteboard = pasteboard;
    environment.makeCapturePipeline = [](std::shared_ptr<ProvisionedDisplay> display, const SessionOffer&, bool) {
        return std::make_shared<FakeCapturePipeline>(std::move(display));
    };
    // The lockout lives in plain harness members: a test sets the remaining seconds itself and
    // reads how many failures and successes were reported.
    environment.lockout.remainingSeconds = [this] { return lockedOutSeconds; };
    environment.lockout.recordFailure = [this] { ++lockoutFailures; };
    environment.lockout.recordSuccess = [this] { ++lockoutSuccesses; };
    environment.diagnosticsFolder = folder.path() / "support";
    environment.pastedImagesFolder = folder.path() / "paste";

    // Left empty unless the option asks for it; only then do captures go through start below.
    WebSessionCoordinator::CaptureSourceStarter starter;
    if (options.useCaptureStarter)
        starter = [this](CaptureRequest request) { return start(request); };
    coordinator = WebSessionCoordinator::create(
        testVerifier(), options.allowPhysicalFallback,
        [] {
            ServerProbeMetadata metadata;
            // The quotes in the name have to be escaped wherever it is written into JSON.
            metadata.serverName = "Test \"Host\"";
            metadata.serverUUID = "UUID-1";
            metadata.localIPs = {"127.0.0.1"};
            metadata.httpPort = 49390;
            return metadata;
        },
        [this] { return screenLocked.load(); }, std::move(starter), std::move(environment));
    WebSessionProviders providers = options.providers;
    // The caller's own callback is kept and still runs after each snapshot is stored. It is called
    // outside the lock, so it may use snapshots() itself.
    auto sink = providers.onMetricsUpdate;
    providers.onMetricsUpdate = [this, sink](const WebTrafficSnapshot& snapshot) {
        {
            std::lock_guard guard(lock_);
            snapshots_.push_back(snapshot);
        }
        if (sink)
            sink(snapshot);
    };
    coordinator->setProviders(std::move(providers));
    // Waits until the coordinator's timers are set, so that a test's first advance can reach them.
    settle();
}

// Tears down in a fixed order, because sessions still running use members of this harness. Held
// starts are released first, since a session waiting at the gate could not end.
SessionHarness::~SessionHarness() {
    release();
    coordinator->stopSync();
    // Sessions end once their channels close; the coordinator goes after them.
    eventually([&] {
        // Each running session holds its own reference, so a count of one means that only the
        // harness is left.
        if (coordinator.use_count() <= 1)
            return true;
        // Moves time on, so that sessions waiting on a timer while they close can finish.
        clock.advance(std::chrono::seconds(1));
        return false;
    });
    // Input work still queued holds the injector, which reads this harness's accessibility status.
    coordinator.reset();
    std::weak_ptr<InputInjector> injector;
    {
        std::lock_guard guard(lock_);
        injector = injector_;
    }
    // Watches through a weak pointer, so the check itself does not keep the injector alive.
    eventually([&] { return injector.expired(); });
}

// Stands in for starting a capture: records the request, waits while starts are held, fails if
// told to, and otherwise returns a fake pipeline sized by the negotiated offer.
asio::awaitable<WebSessionCoordinator::StartedCapture> SessionHarness::start(CaptureRequest request) {
    std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> gate;
    {
        std::lock_guard guard(lock_);
        // Recorded before the gate, so a test can see a request whose start is still held.
        requests_.push_back(request);
        gate = gate_;
    }
    if (gate)
        co_await gate->wait();
    // Checked after the gate, with one failure used up per start: with 2, the first two starts
    // throw and the third succeeds.
    if (failingStarts > 0) {
        --failingStarts;
        throw std::runtime_error("no display to capture");
    }
    const SessionOffer offer = CapabilityNegotiator::offer(CaptureGeometry::capabilities(request),
                                                           CaptureGeometry::qualityPolicy(request));
    auto display = std::make_shared<ProvisionedDisplay>(
        display::ShareableDisplay{7, {0, 0, offer.pixelWidth(), offer.pixelHeight()}}, 7,
        ProvisionedDisplayBackend::virtualClientNative(), static_cast<int>(offer.pixelWidth()),
        static_cast<int>(offer.pixelHeight()));
    auto pipeline = std::make_shared<FakeCapturePipeline>(display);
    co_await pipeline->start();
    {
        std::lock_guard guard(lock_);
        // Listed only after its start has completed, so pipelines() does not show one that is
        // still starting.
        pipelines_.push_back(pipeline);
    }
    co_return WebSessionCoordinator::StartedCapture{display, pipeline, offer};
}

namespace {

// Takes its arguments by value, so the coroutine keeps the coordinator, channel and counter alive
// after connect has returned. The shared counter can even outlive the harness.
asio::awaitable<void> runHandle(std::shared_ptr<WebSessionCoordinator> coordinator,
                                std::shared_ptr<WebSocketChannel> channel,
                                std::shared_ptr<std::atomic<std::size_t>> finished) {
    co_await coordinator->handle(std::move(channel));
    ++*finished;
}

} // namespace

// Returns before the session has done anything. The test must keep the returned pointer, since the
// channel's callbacks hold the browser only weakly.
std::shared_ptr<TestBrowser> SessionHarness::connect() {
    auto browser = TestBrowser::make();
    asio::co_spawn(runtime::nextExecutor(), runHandle(coordinator, browser->channel(), finished_), asio::detached);
    return browser;
}

bool SessionHarness::sessionsFinished(std::size_t count) {
    // The count covers all sessions since construction, so for a second one to end a test asks for
    // 2.
    return eventually([&] { return finished_->load() >= count; }, guardTime);
}

std::vector<std::shared_ptr<FakeCapturePipeline>> SessionHarness::pipelines() {
    std::lock_guard guard(lock_);
    return pipelines_;
}

// Null when that many captures have not started yet, so a test can ask early.
std::shared_ptr<FakeCapturePipeline> SessionHarness::pipeline(std::size_t index) {
    std::lock_guard guard(lock_);
    return index < pipelines_.size() ? pipelines_[index] : nullptr;
}

std::vector<CaptureRequest> SessionHarness::requests() {
    std::lock_guard guard(lock_);
    return requests_;
}

// Starts already past the gate are not affected. Call release before holding again: a new gate
// replaces the old one, and starts waiting on the old one could no longer be resumed.
void SessionHarness::holdStarts() {
    std::lock_guard guard(lock_);
    gate_ = runtime::OneShotContinuation<runtime::Unit>::make();
}

void SessionHarness::release() {
    std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> gate;
    {
        std::lock_guard guard(lock_);
        // Clearing the gate also lets later starts run without waiting.
        gate = std::exchange(gate_, nullptr);
    }
    if (gate)
        gate->resume(runtime::Unit{});
}

// Three sleepers on clock is the resting state the constructor waits for too. A test that expects
// more timers passes how many: with 2 extra, the wait is for 5.
bool SessionHarness::settle(std::size_t extraSleepers) {
    return clock.waitForSleepers(3 + extraSleepers);
}

// Waiting after the move lets woken loops set their next timers. Without it, a second advance
// could run before they sleep again and miss them.
void SessionHarness::advance(std::chrono::nanoseconds by, std::size_t extraSleepers) {
    clock.advance(by);
    settle(extraSleepers);
}

std::vector<WebTrafficSnapshot> SessionHarness::snapshots() {
    std::lock_guard guard(lock_);
    return snapshots_;
}

std::string text(const nlohmann::json& message) {
    return jsonText(message);
}

// Text gives its type and a frame gives its first byte in decimal, so a frame starting with 0x0A
// reads "frame:10". Sealed frames have been opened by then, so the byte comes from their content.
// An empty frame throws.
std::vector<std::string> typesOf(const std::vector<TestBrowser::Received>& messages) {
    std::vector<std::string> types;
    for (const auto& message : messages)
        types.push_back(message.isText ? message.type() : "frame:" + std::to_string(message.frame.at(0)));
    return types;
}

} // namespace orvant::testing
