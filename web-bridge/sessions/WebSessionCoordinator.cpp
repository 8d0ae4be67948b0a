/*
 * Runs the browser sessions of one host around a single shared capture. The constructor builds the
 * parts that sessions share, and start() then spawns three periodic loops and registers for
 * layout, host and autostart changes. handle() records a channel and awaits its session to the
 * end, with the session reaching back through the callbacks in sessionParts(). Stopping first
 * raises a flag that turns new channels away, then halts the capture, cancels the loops and closes
 * every channel still open. isStopped_ and liveChannels_ are guarded by channelsLock_; the list of
 * admitted clients belongs to the capture.
 */
#include "web-bridge/sessions/WebSessionCoordinator.h"

#include "edition/AppEditionConfig.h"
#include "platform/runtime/Sleep.h"
#include "platform/system/AppSupportPaths.h"
#include "protocol/JSONText.h"
#include "protocol/OrvantVersion.h"
#include "rendezvous/PasswordManager.h"
#include "server-core/capture/ServerCapturePipeline.h"
#include "web-bridge/sessions/WebSessionLog.h"

namespace orvant {

// Browser logins use the PasswordManager's native-login functions for the lockout, with no
// counters of their own.
WebLoginLockout WebLoginLockout::passwordManager() {
    WebLoginLockout lockout;
    lockout.remainingSeconds = &PasswordManager::nativeLoginLockout;
    lockout.recordFailure = [] { PasswordManager::recordNativeLoginFailure(); };
    lockout.recordSuccess = [] { PasswordManager::recordNativeLoginSuccess(); };
    return lockout;
}

// Power, restart, cursor and display services are process-wide objects held by address, so the
// environment does not own them. Injectors and capture pipelines are made on demand through
// factories. The clock, executor and autoLaunch are not set here and keep the struct's defaults.
WebSessionEnvironment WebSessionEnvironment::system(std::shared_ptr<Pasteboard> pasteboard) {
    WebSessionEnvironment environment;
    environment.pasteboard = std::move(pasteboard);
    environment.power = &PowerAssertionManager::shared();
    environment.restartInfo = &AuthRestartManager::shared();
    environment.performAuthRestart = [](std::optional<std::string> username, const std::string& password,
                                        bool reopenWindows) {
        return AuthRestartManager::shared().performAuthRestart(username, password, reopenWindows);
    };
    environment.inputSources = InputSourceManager::shared();
    environment.cursor = &SystemCursorTracker::shared();
    environment.makeInjector = [] { return std::make_shared<InputInjector>(); };
    environment.accessibilityGranted = [] { return InputInjector::accessibilityGranted(false); };
    environment.displays = &DisplayProvisioningEnvironment::system();
    environment.makeCapturePipeline = ServerCapturePipeline::factory(CaptureEnvironment::system());
    environment.hostEvents = power::HostEvents::system();
    environment.lockout = WebLoginLockout::passwordManager();
    environment.diagnosticsFolder = system::applicationSupportDirectory();
    return environment;
}

std::shared_ptr<WebSessionCoordinator>
WebSessionCoordinator::create(PasswordVerifier verifier, bool allowPhysicalFallback,
                              ServerProbeMetadataProvider metadataProvider, std::function<bool()> isScreenLockedProvider,
                              CaptureSourceStarter captureSourceStarter, WebSessionEnvironment environment) {
    std::shared_ptr<WebSessionCoordinator> coordinator(
        new WebSessionCoordinator(std::move(verifier), allowPhysicalFallback, std::move(metadataProvider),
                                  std::move(isScreenLockedProvider), std::move(captureSourceStarter),
                                  std::move(environment)));
    // This cannot move into the constructor: start() calls weak_from_this(), which is empty until
    // a shared_ptr owns the object.
    coordinator->start();
    return coordinator;
}

WebSessionCoordinatorFactory WebSessionCoordinator::factory(WebSessionEnvironment environment) {
    return [environment](PasswordVerifier verifier, bool allowPhysicalFallback,
                         ServerProbeMetadataProvider metadataProvider) -> std::shared_ptr<WebSessionCoordinating> {
        // The empty lock provider makes the constructor ask the environment's power manager
        // instead. Each coordinator gets its own copy of the environment.
        return create(std::move(verifier), allowPhysicalFallback, std::move(metadataProvider), {}, {}, environment);
    };
}

namespace {

// These are pauses between rounds, not fixed rates, because a loop sleeps again only after its
// round has finished. A clipboard round that takes 100 ms puts the next one 500 ms after its
// start.
constexpr std::chrono::milliseconds clipboardPeriod{400};
constexpr std::chrono::milliseconds cursorPeriod{50};
constexpr std::chrono::seconds metricsPeriod{1};

// Gives an announcement already sent 250 ms to go out before its channel closes. The task owns its
// list of clients and needs no coordinator, but the clock is a plain pointer and must outlive it.
asio::awaitable<void> closeAfterAnnouncement(ClientSessions clients, std::string reason, runtime::Clock* clock,
                                             std::stop_token token) {
    try {
        co_await clock->sleep(std::chrono::milliseconds(250), token);
    } catch (const runtime::CancellationError&) {
        // Closed all the same.
    }
    for (const auto& client : clients)
        client->channel()->close(reason);
}

} // namespace

WebSessionCoordinator::WebSessionCoordinator(PasswordVerifier verifier, bool allowPhysicalFallback,
                                             ServerProbeMetadataProvider metadataProvider,
                                             std::function<bool()> isScreenLockedProvider,
                                             CaptureSourceStarter captureSourceStarter,
                                             WebSessionEnvironment environment)
    : environment_(std::make_shared<const WebSessionEnvironment>(std::move(environment)))
    , executor_(environment_->executor.value_or(runtime::nextExecutor()))
    , clock_(*environment_->clock)
    , metrics_(clock_) {
    // A provider passed in wins over the environment's power manager. With neither, the screen
    // counts as unlocked.
    std::function<bool()> isScreenLocked =
        isScreenLockedProvider ? std::move(isScreenLockedProvider)
                               : std::function<bool()>([power = environment_->power] {
                                     return power && power->isScreenLocked();
                                 });
    // The streaming callback needs the capture that is still being created, so it gets an empty
    // holder that is filled right after create() returns. The holder is weak, as a capture owning
    // a callback that owned the capture would never be freed.
    auto fanOutCapture = std::make_shared<std::weak_ptr<SharedCapture>>();
    capture_ = SharedCapture::create(
        {.environment = environment_,
         .executor = executor_,
         .allowPhysicalFallback = allowPhysicalFallback,
         .isScreenLocked = std::move(isScreenLocked),
         .sourceStarter = std::move(captureSourceStarter),
         .startStreaming = [fanOutCapture, traffic = metrics_.tracker(), clock = &clock_](
                               const std::shared_ptr<CapturePipeline>& pipeline, const SessionOffer& offer,
                               std::uint64_t generation) {
             MediaFanOut::attach(*fanOutCapture, traffic, *clock, pipeline, offer, generation);
         }});
    *fanOutCapture = capture_;
    resize_ = DisplayResize::create(capture_, clock_, executor_);
    // Goes to whoever is admitted at the moment of sending. The capture is held weakly, so the
    // parts given this function do not prolong its life.
    const auto send = [capture = std::weak_ptr<SharedCapture>(capture_)](const std::string& text) {
        if (const auto shared = capture.lock())
            for (const auto& client : shared->clients())
                client->send(text);
    };
    cursor_ = std::make_shared<CursorFollowing>(environment_->cursor, send);
    // A weak reference again: the router can outlive the cursor follower, and the callback then
    // does nothing.
    input_ = InputRouter::create(environment_, executor_, capture_,
                                 [cursor = std::weak_ptr<CursorFollowing>(cursor_)] {
                                     if (const auto following = cursor.lock())
                                         following->pointerInjected();
                                 });
    clipboard_ = std::make_shared<ClipboardSync>(*environment_, input_, send);
    // Login reads the providers through this function when it needs them, so a later
    // setProviders() takes effect without rebuilding anything.
    login_ = WebSessionLogin::create(std::move(verifier), environment_, std::move(metadataProvider),
                                     [providers = providers_] { return providers->get(); });
}

WebSessionCoordinator::~WebSessionCoordinator() = default;

void WebSessionCoordinator::start() {
    const std::weak_ptr<WebSessionCoordinator> weak = weak_from_this();
    // The loops hold the coordinator weakly, so they do not keep it alive. The clock is passed
    // separately because a loop sleeps without holding the coordinator.
    pasteboardMonitorTask_ = spawn(std::bind_front(&WebSessionCoordinator::runMonitor, weak, &clock_, clipboardPeriod,
                                                   &WebSessionCoordinator::clipboardRound));
    metricsTimerTask_ = spawn(std::bind_front(&WebSessionCoordinator::runMonitor, weak, &clock_, metricsPeriod,
                                              &WebSessionCoordinator::metricsRound));
    cursorMonitorTask_ = spawn(std::bind_front(&WebSessionCoordinator::runMonitor, weak, &clock_, cursorPeriod,
                                               &WebSessionCoordinator::cursorRound));
    // Each source of changes is optional in the environment, here and when stopSync() removes the
    // observers.
    if (environment_->inputSources)
        environment_->inputSources->addObserver(std::weak_ptr<InputSourceObserver>(weak));
    if (environment_->hostEvents)
        environment_->hostEvents->addObserver(std::weak_ptr<power::HostEventObserver>(weak));
    if (environment_->autoLaunch)
        environment_->autoLaunch->addObserver(std::weak_ptr<AutoLaunchObserver>(weak));
    // Set once all observers are registered; stopSync() removes them only if it finds this flag
    // set.
    observersRegistered_ = true;
}

runtime::Task WebSessionCoordinator::spawn(runtime::Task::Body body) {
    return runtime::Task::spawn(executor_, std::move(body));
}

std::string_view WebSessionCoordinator::currentVersion() {
    return OrvantVersion::current;
}

std::string_view WebSessionCoordinator::currentBuildId() {
    return OrvantVersion::buildId;
}

WebSessionProviders WebSessionCoordinator::providers() const {
    return providers_->get();
}

void WebSessionCoordinator::setProviders(WebSessionProviders providers) {
    providers_->set(std::move(providers));
}

std::size_t WebSessionCoordinator::admittedClientCount() const {
    return capture_->clientCount();
}

std::uint64_t WebSessionCoordinator::currentSourceGeneration() const {
    return capture_->currentGeneration();
}

CaptureRequest WebSessionCoordinator::lastCaptureRequest() const {
    return capture_->lastRequest();
}

// Reaches admitted clients only: a channel that has not got through login is in liveChannels_ but
// not in the capture's list.
void WebSessionCoordinator::broadcast(const std::string& text) {
    for (const auto& client : capture_->clients())
        client->send(text);
}

// The two callbacks into the coordinator hold it weakly, so the parts do not keep it alive. If it
// is gone, the cursor setting is ignored and channelEnded reports 0 channels left.
BrowserSessionParts WebSessionCoordinator::sessionParts() {
    const std::weak_ptr<WebSessionCoordinator> weak = weak_from_this();
    return BrowserSessionParts{
        .environment = environment_,
        .executor = executor_,
        .capture = capture_,
        .resize = resize_,
        .input = input_,
        .clipboard = clipboard_,
        .cursor = cursor_,
        .login = login_,
        .providers = [providers = providers_] { return providers->get(); },
        .setServerCursor = [weak](bool show) {
            if (const auto self = weak.lock())
                self->setServerCursor(show);
        },
        .channelEnded = [weak](const std::string& clientId) {
            const auto self = weak.lock();
            return self ? self->channelEnded(clientId) : 0;
        },
    };
}

int WebSessionCoordinator::channelEnded(const std::string& clientId) {
    std::lock_guard guard(channelsLock_);
    // Erasing and counting under one lock gives sessions that end together distinct answers: of
    // two open channels, the first to end gets 1 and the last gets 0.
    liveChannels_.erase(clientId);
    return static_cast<int>(liveChannels_.size());
}

asio::awaitable<void> WebSessionCoordinator::handle(std::shared_ptr<WebSocketChannel> channel) {
    // The coordinator must outlive the session it runs.
    const std::shared_ptr<WebSessionCoordinator> self = shared_from_this();
    bool stopped = false;
    {
        // The flag is checked and the channel recorded under one lock. stopSync() sets the flag
        // under the same lock and collects the channels later, so a channel arriving meanwhile is
        // either refused here or closed there. With two separate locks it could slip between them.
        std::lock_guard guard(channelsLock_);
        stopped = isStopped_;
        if (!stopped)
            liveChannels_[channel->id()] = channel;
    }
    if (stopped) {
        // Closed after the lock is released, with the same reason that stopSync() gives.
        channel->close("disconnect");
        co_return;
    }
    // A new channel alone does not end the grace period of a delayed capture stop: only a login or an
    // admission does, so a stranger reconnecting cannot keep the capture alive.
    webLog.info("New WebSocket client connected: {}", channel->id());
    BrowserSession session(std::move(channel), sessionParts());
    co_await session.run();
}

void WebSessionCoordinator::stopSync() {
    {
        std::lock_guard guard(channelsLock_);
        // Must come before the channels are collected below, so that none can be added after the
        // collection.
        isStopped_ = true;
    }
    capture_->halt();
    input_->stop();
    // The exchange lets only one call remove the observers, even if stopSync() runs twice or from
    // two threads.
    if (observersRegistered_.exchange(false)) {
        if (environment_->inputSources)
            environment_->inputSources->removeObserver(this);
        if (environment_->hostEvents)
            environment_->hostEvents->removeObserver(this);
        if (environment_->autoLaunch)
            environment_->autoLaunch->removeObserver(this);
    }
    metricsTimerTask_.cancel();
    pasteboardMonitorTask_.cancel();
    cursorMonitorTask_.cancel();

    // Taking the clients out of the capture leaves this function holding the list it has to close.
    const ClientSessions clients = capture_->takeClients();
    std::vector<std::shared_ptr<WebSocketChannel>> others;
    {
        // The channels are held weakly, so those already gone are skipped. They are only gathered
        // here and closed outside the lock, because an ending session calls channelEnded(), which
        // takes the same lock. An admitted client's channel can be in this list as well and is
        // then closed by both loops.
        std::lock_guard guard(channelsLock_);
        // Sessions not admitted (yet) end too: nothing outlives a stopped coordinator.
        for (const auto& [id, channel] : liveChannels_)
            if (auto open = channel.lock())
                others.push_back(std::move(open));
    }
    for (const auto& client : clients)
        client->channel()->close("disconnect");
    for (const auto& channel : others)
        channel->close("disconnect");
    capture_->release();
    clipboard_->clearPastedImages();
    metrics_.finish(providers().onMetricsUpdate);
}

// Shared loop of the three monitors; the member pointer selects what a round does. It ends on
// cancellation, when the coordinator is gone or when the capture reports that it has stopped.
asio::awaitable<void> WebSessionCoordinator::runMonitor(std::weak_ptr<WebSessionCoordinator> weak,
                                                        runtime::Clock* clock, std::chrono::nanoseconds period,
                                                        MonitorRound round, std::stop_token token) {
    for (;;) {
        try {
            // The cancellation error is swallowed because the token is checked right after, which
            // makes that check the one place where a cancelled loop leaves.
            co_await clock->sleep(period, token);
        } catch (const runtime::CancellationError&) {
        }
        if (token.stop_requested())
            co_return;
        // The strong reference lasts for one round and is dropped before the next sleep, so a
        // waiting loop does not delay the coordinator's destruction.
        const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
        if (!self)
            co_return;
        // Read once for each round, so the round works with the same audience from which the stop
        // was judged.
        const SharedCapture::Audience audience = self->capture_->audience();
        if (audience.stopped)
            co_return;
        co_await (self.get()->*round)(audience);
    }
}

asio::awaitable<void> WebSessionCoordinator::clipboardRound(const SharedCapture::Audience& audience) {
    // With no client admitted, the clipboard is left unread.
    if (audience.clients > 0)
        co_await clipboard_->poll();
}

asio::awaitable<void> WebSessionCoordinator::cursorRound(const SharedCapture::Audience& audience) {
    if (audience.clients > 0)
        cursor_->monitorTick();
    // Nothing is awaited here; the co_return is what makes this a coroutine, as the common
    // MonitorRound type requires.
    co_return;
}

asio::awaitable<void> WebSessionCoordinator::metricsRound(const SharedCapture::Audience& audience) {
    // Unlike the other two rounds this one also runs without clients, so the sink keeps getting
    // figures and the screen lock is still polled about once a second.
    metrics_.tick(audience.clients, audience.encrypted, providers().onMetricsUpdate);
    capture_->pollScreenLock();
    co_return;
}

void WebSessionCoordinator::disconnectAllClients(const std::string& reason) {
    // The announcement goes to the clients returned here rather than through broadcast(), which
    // would read the capture's list as it stands after the disconnect.
    const SharedCapture::Disconnected disconnected = capture_->disconnectAll();
    nlohmann::json announcement{{"type", "server_disconnect"},
                                {"reason", reason},
                                {"edition", std::string(rawValue(AppEditionConfig::current().edition()))}};
    // A reason that cannot be encoded, such as invalid UTF-8, costs only the announcement: closing
    // the channels and stopping the capture still follow.
    try {
        const std::string text = jsonText(announcement);
        for (const auto& client : disconnected.clients)
            client->send(text);
    } catch (const nlohmann::json::exception&) {
        webLog.error("server_disconnect could not be encoded");
    }
    spawn(std::bind_front(&closeAfterAnnouncement, disconnected.clients, reason, &clock_));
    // The capture stops at once, without waiting for the channels that close 250 ms later.
    disconnected.capture.stopSync();
    // zero() rather than finish(), because the coordinator goes on accepting sessions after this.
    metrics_.zero(providers().onMetricsUpdate);
}

void WebSessionCoordinator::setServerCursor(bool show) {
    capture_->setServerCursor(show);
    webLog.info("Server cursor streaming visibility set to {}", show ? 1 : 0);
}

void WebSessionCoordinator::notifyAutostartChanged() {
    // Without an autoLaunch service the browsers are told that autostart is off.
    const bool enabled = environment_->autoLaunch && environment_->autoLaunch->isEnabled();
    nlohmann::ordered_json message{{"type", "autostartChanged"}, {"enabled", enabled}};
    broadcast(jsonText(message));
}

void WebSessionCoordinator::updateVerifier(PasswordVerifier verifier) {
    login_->updateVerifier(std::move(verifier));
    webLog.info("WebSessionCoordinator password verifier updated live");
}

void WebSessionCoordinator::inputSourceDidChange(const InputSourceInfo& source) {
    // A change can still be delivered while stopSync() is removing the observers; it is dropped
    // here.
    if (capture_->isStopped())
        return;
    // The source's name goes into the JSON, and a failed encoding must not reach the notifier that
    // called this observer.
    try {
        broadcast(InputRouter::inputSourceChangedText(source));
    } catch (const nlohmann::json::exception&) {
        webLog.error("inputSourceChanged could not be encoded");
    }
}

void WebSessionCoordinator::autoLaunchDidChange() {
    if (capture_->isStopped())
        return;
    notifyAutostartChanged();
}

void WebSessionCoordinator::hostEventOccurred(power::HostEvent event) {
    switch (event) {
    case power::HostEvent::didWake:
        capture_->wakeCheck(false);
        return;
    case power::HostEvent::sessionActive:
        capture_->wakeCheck(true);
        return;
    case power::HostEvent::screenUnlocked:
        webLog.info("Distributed notification: screen unlocked");
        capture_->unlockCheck();
        return;
    // Going to sleep and locking trigger nothing here. A lock is picked up by the polling in
    // metricsRound().
    case power::HostEvent::willSleep:
    case power::HostEvent::screenLocked:
        return;
    }
}

} // namespace orvant
