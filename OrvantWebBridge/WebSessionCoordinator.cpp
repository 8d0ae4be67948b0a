/*
 * Builds the coordinator, starts its background tasks and ends its sessions and capture. create()
 * constructs the object and then calls start(), which spawns the pasteboard, metrics and cursor
 * loops and registers observers through weak pointers; handle() passes each channel to the session
 * loop. Shared state is copied or taken out under lock_, and channels, pipelines and displays are
 * called after its release. stopSync() is final, while disconnectAllClients() drops the current
 * clients and capture but leaves the coordinator running. Host events are routed to the wake and
 * unlock checks.
 */
#include "OrvantWebBridge/WebSessionCoordinator.h"

#include "OrvantRendezvous/PasswordManager.h"
#include "OrvantWebBridge/DisplayCapturePipeline.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "edition/AppEditionConfig.h"
#include "platform/runtime/Sleep.h"
#include "platform/system/AppSupportPaths.h"
#include "protocol/JSONText.h"
#include "protocol/OrvantVersion.h"

namespace orvant {

// The web login keeps no failure count here: its lockout goes through PasswordManager's native
// login functions.
WebLoginLockout WebLoginLockout::passwordManager() {
    WebLoginLockout lockout;
    lockout.remainingSeconds = &PasswordManager::nativeLoginLockout;
    lockout.recordFailure = [] { PasswordManager::recordNativeLoginFailure(); };
    lockout.recordSuccess = [] { PasswordManager::recordNativeLoginSuccess(); };
    return lockout;
}

// Fills in the services of the real host. The executor, clock, auto-launch entry and pasted images
// folder are not set here and keep the struct's defaults.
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
    environment.makeInjector = [] { return std::make_unique<CGEventInputInjector>(); };
    environment.accessibilityGranted = [] { return CGEventInputInjector::accessibilityGranted(false); };
    environment.displays = &DisplayProvisioningEnvironment::system();
    environment.makeCapturePipeline = DisplayCapturePipeline::factory();
    environment.hostEvents = power::HostEvents::system();
    environment.lockout = WebLoginLockout::passwordManager();
    environment.diagnosticsFolder = system::applicationSupportDirectory();
    return environment;
}

std::shared_ptr<WebSessionCoordinator>
WebSessionCoordinator::create(PasswordVerifier verifier, bool allowPhysicalFallback,
                              ServerProbeMetadataProvider metadataProvider, std::function<bool()> isScreenLockedProvider,
                              CaptureSourceStarter captureSourceStarter, WebSessionEnvironment environment) {
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new.
    std::shared_ptr<WebSessionCoordinator> coordinator(
        new WebSessionCoordinator(std::move(verifier), allowPhysicalFallback, std::move(metadataProvider),
                                  std::move(isScreenLockedProvider), std::move(captureSourceStarter),
                                  std::move(environment)));
    // Must follow the construction of the shared_ptr: start() calls weak_from_this(), which yields
    // an empty pointer until a shared_ptr owns the object.
    coordinator->start();
    return coordinator;
}

WebSessionCoordinatorFactory WebSessionCoordinator::factory(WebSessionEnvironment environment) {
    // The environment is captured by value, so one factory can build several coordinators. The
    // empty lock provider makes the constructor fall back to the power manager.
    return [environment](PasswordVerifier verifier, bool allowPhysicalFallback,
                         ServerProbeMetadataProvider metadataProvider) -> std::shared_ptr<WebSessionCoordinating> {
        return create(std::move(verifier), allowPhysicalFallback, std::move(metadataProvider), {}, {}, environment);
    };
}

// environment_ has to stay declared ahead of the members initialised from it, because the
// parameter is already moved from when they are set up. nextExecutor() is evaluated even when the
// environment brings its own executor, since value_or takes a ready argument.
WebSessionCoordinator::WebSessionCoordinator(PasswordVerifier verifier, bool allowPhysicalFallback,
                                             ServerProbeMetadataProvider metadataProvider,
                                             std::function<bool()> isScreenLockedProvider,
                                             CaptureSourceStarter captureSourceStarter,
                                             WebSessionEnvironment environment)
    : environment_(std::move(environment))
    , executor_(environment_.executor.value_or(runtime::nextExecutor()))
    , clock_(*environment_.clock)
    , allowPhysicalFallback_(allowPhysicalFallback)
    , metadataProvider_(std::move(metadataProvider))
    , isScreenLockedProvider_(isScreenLockedProvider ? std::move(isScreenLockedProvider)
                                                     : std::function<bool()>([power = environment_.power] {
                                                           // With no power manager the screen counts as
                                                           // unlocked, so polling never reports an unlock.
                                                           return power && power->isScreenLocked();
                                                       }))
    , captureSourceStarter_(std::move(captureSourceStarter))
    , injector_(environment_.makeInjector ? environment_.makeInjector() : nullptr)
    , inputStrand_(runtime::makeStrand(executor_))
    , trafficTracker_(*environment_.clock)
    , pastedImages_(environment_.pastedImagesFolder)
    , verifier_(std::move(verifier))
    {}

WebSessionCoordinator::~WebSessionCoordinator() = default;

void WebSessionCoordinator::start() {
    // Seeds the state the first poll compares with. If the host starts locked and is unlocked
    // before that poll, the change from true to false is still noticed. The provider is called
    // before lock_ is taken.
    const bool locked = isScreenLockedProvider_();
    {
        std::lock_guard guard(lock_);
        lastObservedScreenLocked_ = locked;
    }
    const std::weak_ptr<WebSessionCoordinator> weak = weak_from_this();
    // The loops are static functions bound to the weak pointer and the clock; the task supplies
    // the remaining argument, the stop token. The clock is passed by address and must outlive
    // them.
    pasteboardMonitorTask_ = spawn(std::bind_front(&WebSessionCoordinator::runPasteboardMonitor, weak, &clock_));
    metricsTimerTask_ = spawn(std::bind_front(&WebSessionCoordinator::runMetricsLoop, weak, &clock_));
    cursorMonitorTask_ = spawn(std::bind_front(&WebSessionCoordinator::runCursorMonitor, weak, &clock_));
    if (environment_.inputSources)
        environment_.inputSources->addObserver(std::weak_ptr<InputSourceObserver>(weak));
    if (environment_.hostEvents)
        environment_.hostEvents->addObserver(std::weak_ptr<power::HostEventObserver>(weak));
    if (environment_.autoLaunch)
        environment_.autoLaunch->addObserver(std::weak_ptr<AutoLaunchObserver>(weak));
    // Set last, so that stopSync() takes the observers off only after registration is complete.
    observersRegistered_ = true;
}

runtime::Task WebSessionCoordinator::spawn(runtime::Task::Body body) {
    return runtime::Task::spawn(executor_, std::move(body));
}

void WebSessionCoordinator::launch(const runtime::Task& task, runtime::Task::Body body) {
    task.launch(executor_, std::move(body));
}

std::string_view WebSessionCoordinator::currentVersion() {
    return OrvantVersion::current;
}

std::string_view WebSessionCoordinator::currentBuildId() {
    return OrvantVersion::buildId;
}

// Returns a copy, so callers run the callbacks with providersLock_ released and a callback may
// itself call setProviders() without deadlock.
WebSessionProviders WebSessionCoordinator::providers() const {
    std::lock_guard guard(providersLock_);
    return providers_;
}

void WebSessionCoordinator::setProviders(WebSessionProviders providers) {
    std::lock_guard guard(providersLock_);
    providers_ = std::move(providers);
}

void WebSessionCoordinator::setOnCaptureRestartTriggered(std::function<void()> callback) {
    std::lock_guard guard(providersLock_);
    onCaptureRestartTriggered_ = std::move(callback);
}

std::size_t WebSessionCoordinator::admittedClientCount() const {
    std::lock_guard guard(lock_);
    return activeSessions_.size();
}

std::uint64_t WebSessionCoordinator::currentSourceGeneration() const {
    std::lock_guard guard(lock_);
    return sourceGeneration_;
}

CaptureRequest WebSessionCoordinator::lastCaptureRequest() const {
    std::lock_guard guard(lock_);
    return lastRequested_;
}

// Copies the shared pointers so that sending happens without lock_. A client removed in the
// meantime stays alive in the copy and may still be sent the message.
WebSessionCoordinator::Clients WebSessionCoordinator::admittedClients() const {
    Clients clients;
    std::lock_guard guard(lock_);
    clients.reserve(activeSessions_.size());
    for (const auto& [id, client] : activeSessions_)
        clients.push_back(client);
    return clients;
}

void WebSessionCoordinator::sendTo(const Clients& clients, const std::string& text) {
    for (const auto& client : clients)
        client->send(text);
}

void WebSessionCoordinator::broadcast(const std::string& text) {
    sendTo(admittedClients(), text);
}

asio::awaitable<void> WebSessionCoordinator::handle(std::shared_ptr<WebSocketChannel> channel) {
    // The coordinator must outlive the session it runs.
    const std::shared_ptr<WebSessionCoordinator> self = shared_from_this();
    bool stopped = false;
    {
        std::lock_guard guard(lock_);
        stopped = isStopped_;
    }
    if (stopped) {
        channel->close("disconnect");
        co_return;
    }
    // A new channel alone does not end the grace period of a delayed capture stop: only a login or an
    // admission does, so a stranger reconnecting cannot keep the capture alive.
    webLog.info("New WebSocket client connected: {}", channel->id());
    co_await self->runSession(std::move(channel));
}

// A further call skips the state change and the observer removal, finds the capture already taken
// out, and publishes another snapshot.
void WebSessionCoordinator::stopSync() {
    std::optional<CaptureStart> start;
    std::optional<runtime::Task> restart;
    std::optional<runtime::Task> pendingStop;
    {
        std::lock_guard guard(lock_);
        if (!isStopped_) {
            isStopped_ = true;
            // Starts and restarts remember the epoch they began in, so raising it makes them give
            // up even if the cancellation below reaches them late.
            ++operationEpoch_;
            start = std::exchange(inFlightCaptureTask_, std::nullopt);
            restart = std::exchange(inFlightRestartTask_, std::nullopt);
            inFlightRestartTaskId_.reset();
            pendingStop = std::exchange(pendingStopTask_, std::nullopt);
        }
    }
    // Cancelled only after lock_ is released: the mutex is not recursive, and anything that runs
    // on cancellation may need it.
    if (pendingStop)
        pendingStop->cancel();
    if (start)
        start->task.cancel();
    if (restart)
        restart->cancel();

    // The exchange lets just one caller remove the observers, even when two stops overlap.
    if (observersRegistered_.exchange(false)) {
        if (environment_.inputSources)
            environment_.inputSources->removeObserver(this);
        if (environment_.hostEvents)
            environment_.hostEvents->removeObserver(this);
        if (environment_.autoLaunch)
            environment_.autoLaunch->removeObserver(this);
    }
    metricsTimerTask_.cancel();
    pasteboardMonitorTask_.cancel();
    cursorMonitorTask_.cancel();

    Clients clients;
    std::vector<std::shared_ptr<WebSocketChannel>> others;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, client] : activeSessions_)
            clients.push_back(client);
        // Emptied before the channels close, so a broadcast that starts from here on finds no
        // recipients.
        activeSessions_.clear();
        // Sessions not admitted (yet) end too: nothing outlives a stopped coordinator.
        for (const auto& [id, channel] : liveChannels_)
            if (auto open = channel.lock())
                others.push_back(std::move(open));
    }
    // An admitted client's channel can also be among the others, so close() may be called twice on
    // the same channel.
    for (const auto& client : clients)
        client->channel()->close("disconnect");
    for (const auto& channel : others)
        channel->close("disconnect");
    if (injector_)
        injector_->cleanupDockAutoReveal();

    DetachedCapture detached;
    {
        std::lock_guard guard(lock_);
        // Raised in the same locked step that detaches the pipeline, so frames and errors still
        // arriving from it carry an outdated generation and are ignored.
        ++sourceGeneration_;
        detached.pipeline = std::exchange(sharedPipeline_, nullptr);
        detached.display = std::exchange(sharedDisplay_, nullptr);
        sharedOffer_.reset();
        // The cached config and key frame belong to the detached capture and must not outlast it.
        latestConfigPayload_ = nullptr;
        latestKeyFramePayload_ = nullptr;
    }
    // The pipeline stops before its display closes, so the display is not taken away from a
    // running capture.
    if (detached.pipeline)
        detached.pipeline->stopSync();
    if (detached.display)
        detached.display->close();
    pastedImages_.clear();

    // Read before the reset, so the last snapshot still reports the bytes sent; its other fields
    // keep their defaults.
    const std::uint64_t total = trafficTracker_.currentTotalBytesSent();
    trafficTracker_.reset();
    WebTrafficSnapshot snapshot;
    snapshot.totalBytesSent = total;
    if (const auto sink = providers().onMetricsUpdate)
        sink(snapshot);
}

// A tick without self tells the calling loop to end. The counts are taken under one lock, so they
// describe the same moment.
asio::awaitable<WebSessionCoordinator::MonitorTick>
WebSessionCoordinator::nextMonitorTick(std::weak_ptr<WebSessionCoordinator> weak, runtime::Clock* clock,
                                       std::chrono::nanoseconds period, std::stop_token token) {
    MonitorTick tick;
    try {
        // A cancelled sleep is swallowed here; the token check that follows turns it into an empty
        // tick instead of an exception in the loop.
        co_await clock->sleep(period, token);
    } catch (const runtime::CancellationError&) {
    }
    if (token.stop_requested())
        co_return tick;
    std::shared_ptr<WebSessionCoordinator> self = weak.lock();
    if (!self)
        co_return tick;
    {
        // self is declared before the guard, so on an early return the mutex is unlocked before
        // what may be the last reference goes away.
        std::lock_guard guard(self->lock_);
        if (self->isStopped_)
            co_return tick;
        tick.clients = static_cast<int>(self->activeSessions_.size());
        for (const auto& [id, client] : self->activeSessions_) {
            // One encrypted client is enough: with three clients of which only the second is
            // ready, the tick holds clients 3 and encrypted true.
            if (client->isEncryptionReady()) {
                tick.encrypted = true;
                break;
            }
        }
    }
    tick.self = std::move(self);
    co_return tick;
}

// An asio awaitable starts lazily, so nothing is stopped until the result is awaited; the stop
// then runs through without suspending.
asio::awaitable<void> WebSessionCoordinator::stop() {
    stopSync();
    co_return;
}

namespace {

// Takes the clients and the reason by value because the coroutine outlives its caller; the list
// keeps the sessions alive until their channels are closed.
asio::awaitable<void> closeAfterAnnouncement(std::vector<std::shared_ptr<ClientSession>> clients, std::string reason,
                                             runtime::Clock* clock, std::stop_token token) {
    try {
        // Gives the announcement a quarter of a second to go out before the channel closes.
        co_await clock->sleep(std::chrono::milliseconds(250), token);
    } catch (const runtime::CancellationError&) {
        // Closed all the same.
    }
    for (const auto& client : clients)
        client->channel()->close(reason);
}

} // namespace

// Unlike stopSync(), this leaves isStopped_ unset and the loops and observers in place, so new
// clients can still connect.
void WebSessionCoordinator::disconnectAllClients(const std::string& reason) {
    Clients clients;
    AbandonedCapture abandoned;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, client] : activeSessions_)
            clients.push_back(client);
        activeSessions_.clear();
        // Taken in the same locked step as the clients, so no capture is left behind without them;
        // cancelling and stopping follow outside the lock.
        abandoned = abandonCaptureLocked();
    }
    abandoned.cancelInFlight();

    nlohmann::json announcement{{"type", "server_disconnect"},
                                {"reason", reason},
                                {"edition", std::string(rawValue(AppEditionConfig::current().edition()))}};
    // An encoding failure costs only the announcement: the clients are still closed and the
    // capture still stops.
    try {
        sendTo(clients, jsonText(announcement));
    } catch (const nlohmann::json::exception&) {
        webLog.error("server_disconnect could not be encoded");
    }
    if (injector_)
        injector_->cleanupDockAutoReveal();
    // Runs as its own task so the caller does not wait out the delay. The capture below is stopped
    // at once, not after it.
    spawn(std::bind_front(&closeAfterAnnouncement, clients, reason, &clock_));

    if (abandoned.detached.pipeline)
        abandoned.detached.pipeline->stopSync();
    if (abandoned.detached.display)
        abandoned.detached.display->close();
    trafficTracker_.reset();
    // Publishes an all-default snapshot, whereas stopSync() keeps the total of bytes sent.
    if (const auto sink = providers().onMetricsUpdate)
        sink(WebTrafficSnapshot{});
}

void WebSessionCoordinator::setServerCursor(bool show) {
    std::shared_ptr<CapturePipeline> pipeline;
    {
        std::lock_guard guard(lock_);
        // Stored even when no capture is running; a running pipeline is also told directly, once
        // the lock is released.
        showsServerCursor_ = show;
        pipeline = sharedPipeline_;
    }
    if (pipeline)
        pipeline->setShowServerCursor(show);
    webLog.info("Server cursor streaming visibility set to {}", show ? 1 : 0);
}

void WebSessionCoordinator::notifyAutostartChanged() {
    const bool enabled = environment_.autoLaunch && environment_.autoLaunch->isEnabled();
    // ordered_json keeps insertion order, so type comes first; plain json would sort the keys by
    // name and put enabled ahead of it.
    nlohmann::ordered_json message{{"type", "autostartChanged"}, {"enabled", enabled}};
    broadcast(jsonText(message));
}

// Swaps the verifier only: sessions already admitted are not disconnected or asked to log in
// again.
void WebSessionCoordinator::updateVerifier(PasswordVerifier verifier) {
    {
        std::lock_guard guard(lock_);
        verifier_ = std::move(verifier);
    }
    webLog.info("WebSessionCoordinator password verifier updated live");
}

void WebSessionCoordinator::inputSourceDidChange(const InputSourceInfo& source) {
    {
        // The guard's scope ends before the broadcast, which takes lock_ again through
        // admittedClients() and would deadlock if it were still held.
        std::lock_guard guard(lock_);
        if (isStopped_)
            return;
    }
    try {
        broadcast(inputSourceChangedText(source));
    } catch (const nlohmann::json::exception&) {
        webLog.error("inputSourceChanged could not be encoded");
    }
}

void WebSessionCoordinator::autoLaunchDidChange() {
    {
        std::lock_guard guard(lock_);
        if (isStopped_)
            return;
    }
    notifyAutostartChanged();
}

void WebSessionCoordinator::hostEventOccurred(power::HostEvent event) {
    // Waking and a session becoming active share one check, told apart by its flag.
    switch (event) {
    case power::HostEvent::didWake:
        wakeCheck(false);
        return;
    case power::HostEvent::sessionActive:
        wakeCheck(true);
        return;
    case power::HostEvent::screenUnlocked:
        webLog.info("Distributed notification: screen unlocked");
        unlockCheck();
        return;
    // Nothing to do on sleep or lock: the metrics loop's poll records the locked state that a
    // later unlock is compared with.
    case power::HostEvent::willSleep:
    case power::HostEvent::screenLocked:
        return;
    }
}

} // namespace orvant
