/*
 * Runs a browser's session from its first message to its teardown. Each socket message is parsed
 * and, if sealed, opened, then dispatched by type: a hello at any time, a login while not logged
 * in, and the remaining requests only after login. A capabilities request starts or joins the
 * shared capture and admits the client to it. The maps of live channels, admitted sessions and
 * view-only flags are shared between sessions and guarded by lock_, which is released before
 * anything is awaited. Slow work such as a resize or a restart is spawned so that the loop keeps
 * reading.
 */
#include "OrvantInput/InputGeometry.h"
#include "OrvantWebBridge/BlockingWork.h"
#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "platform/system/OwnerOnlyFile.h"
#include "protocol/JSONText.h"
#include "protocol/UTF8.h"
#include "security/Base64.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace orvant {

namespace {

// The input-producing messages, refused for a view-only session.
const std::set<std::string> gatedTypes{"pointer",  "scroll",    "keyboard",          "switchLanguage",
                                       "setLanguage", "setClipboard", "setImageClipboard", "pasteText",
                                       "pasteImage",  "typeText"};

// Strips blanks at both ends only: " a b\n" becomes "a b", and a text of nothing but blanks
// becomes empty.
std::string trimmed(std::string_view text) {
    const auto isBlank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// The weak pointer lets a resize that has not begun lapse with the coordinator; once begun, the
// locked pointer keeps the coordinator alive until the resize is done.
asio::awaitable<void> WebSessionCoordinator::resizeTask(std::weak_ptr<WebSessionCoordinator> weak,
                                                        CaptureRequest request, std::stop_token) {
    if (auto self = weak.lock())
        co_await self->handleResize(request);
}

// Holds the channel weakly, so a sleeping watch does not keep a closed connection alive. The flag
// is shared with the session and read only after the sleep, which also covers a login that lands
// just as the time runs out.
asio::awaitable<void> WebSessionCoordinator::watchLoginDeadline(std::weak_ptr<WebSocketChannel> channel,
                                                                std::shared_ptr<std::atomic<bool>> authenticated,
                                                                runtime::Clock* clock, std::stop_token token) {
    co_await clock->sleep(loginDeadline, token);
    if (authenticated->load())
        co_return;
    if (auto open = channel.lock()) {
        webLog.error("Closing client {}: no login within {} s", open->id(), loginDeadline.count());
        open->close("timeout");
    }
}

asio::awaitable<void> WebSessionCoordinator::runSession(std::shared_ptr<WebSocketChannel> channel) {
    SessionRun run;
    run.channel = channel;
    run.client = std::make_shared<ClientSession>(channel, clock_);
    {
        // Every connection is listed here from the start, logged in or not; activeSessions_ holds
        // only clients admitted to the capture. Teardown counts both.
        std::lock_guard guard(lock_);
        liveChannels_[run.client->id()] = channel;
    }
    run.loginDeadline = spawn(std::bind_front(&WebSessionCoordinator::watchLoginDeadline,
                                              std::weak_ptr<WebSocketChannel>(channel), run.authenticated, &clock_));
    try {
        for (;;) {
            // An empty element means the stream has ended, which closes the session like a close
            // frame does.
            std::optional<WebSocketMessage> element = co_await channel->incoming()->next();
            if (!element)
                break;
            std::shared_ptr<ClientSession> admitted;
            {
                std::lock_guard guard(lock_);
                if (auto found = activeSessions_.find(run.client->id()); found != activeSessions_.end())
                    admitted = found->second;
            }
            // Done before parsing, so a ping or a message dropped further down still counts as
            // activity of an admitted client.
            if (admitted)
                admitted->touchActivity();
            if (element->kind() == WebSocketMessage::Kind::close)
                break;
            std::optional<BrowserMessage> message = parse(*element, *run.client);
            if (!message)
                continue;
            // Once keys are in use, clear messages are dropped, a new hello among them: renewing
            // the keys takes a sealed hello. An envelope that could not be opened also stops here,
            // since parse returns it marked as not sealed.
            if (run.client->isEncryptionReady() && !message->isSealed())
                continue;
            const Step step = co_await dispatch(run, *message);
            if (step == Step::end)
                break;
        }
    } catch (const std::exception& error) {
        webLog.error("WebSocket session error: {}", error.what());
    }
    // Outside the try block, so it runs after a normal end and after an error alike; a catch block
    // could not await it.
    co_await teardown(run);
}

// Turns a frame into a message, marked as sealed only if it was opened with the session's keys. An
// empty result means there is nothing to act on, and the loop reads on.
std::optional<BrowserMessage> WebSessionCoordinator::parse(const WebSocketMessage& element, ClientSession& client) {
    switch (element.kind()) {
    case WebSocketMessage::Kind::text: {
        std::optional<BrowserMessage> message = BrowserMessage::parse(element.string(), false);
        // Clear text passes through as it is; whether it is acceptable is decided by the caller,
        // which knows if encryption is ready.
        if (!message || message->type() != "e2ee")
            return message;
        const std::optional<std::string> payload = message->string("payload");
        const std::shared_ptr<E2EESessionManager> e2ee = client.encryption();
        // The envelope itself is returned when it cannot be opened. No handler takes the type
        // "e2ee", so it has no effect.
        if (!payload || !e2ee || !e2ee->isReady())
            return message;
        std::optional<Bytes> decoded = base64::decodeStrict(*payload);
        if (!decoded)
            return message;
        // A binary frame starts with the tag byte, but the text envelope leaves it out. It is put
        // back so that both forms open the same way: a payload of 40 bytes becomes a packet of 41.
        Bytes packet;
        packet.reserve(decoded->size() + 1);
        packet.push_back(E2EESessionManager::tagE2EEInput);
        packet.insert(packet.end(), decoded->begin(), decoded->end());
        try {
            // The manager refuses a counter that does not rise, so a replayed envelope opens nothing.
            const Bytes opened = e2ee->openClientPayload(packet);
            const std::string_view text(reinterpret_cast<const char*>(opened.data()), opened.size());
            if (std::optional<BrowserMessage> inner = BrowserMessage::parse(text, true))
                return inner;
        } catch (const std::exception&) {
        }
        return message;
    }
    case WebSocketMessage::Kind::binary: {
        const Bytes& frame = element.payload();
        // The only binary frames accepted from a browser are sealed input; an empty one is ruled
        // out before its first byte is read.
        if (frame.empty() || frame[0] != E2EESessionManager::tagE2EEInput)
            return std::nullopt;
        const std::shared_ptr<E2EESessionManager> e2ee = client.encryption();
        if (!e2ee || !e2ee->isReady()) {
            webLog.error("Received E2EE input packet but session E2EE is not ready");
            return std::nullopt;
        }
        try {
            // The whole frame is passed on, tag included, as the text path does with its rebuilt
            // packet.
            const Bytes opened = e2ee->openClientPayload(frame);
            return BrowserMessage::parse(std::string_view(reinterpret_cast<const char*>(opened.data()), opened.size()),
                                         true);
        } catch (const std::exception& error) {
            webLog.error("Failed to decrypt E2EE input: {}", error.what());
            return std::nullopt;
        }
    }
    // These carry no request. A close has already ended the loop before parse is called.
    case WebSocketMessage::Kind::ping:
    case WebSocketMessage::Kind::pong:
    case WebSocketMessage::Kind::close:
        return std::nullopt;
    }
    return std::nullopt;
}

// The hello is checked before the login state because a relayed browser needs its keys in order to
// log in.
asio::awaitable<WebSessionCoordinator::Step> WebSessionCoordinator::dispatch(SessionRun& run,
                                                                             const BrowserMessage& message) {
    if (message.type() == "e2ee_client_hello") {
        co_await handleClientHello(run, message);
        co_return Step::next;
    }
    // Before login any type other than "auth" is ignored without closing the connection; the
    // deadline takes care of a browser that never logs in. After login a second "auth" matches no
    // handler and is ignored too.
    if (!run.authenticated->load()) {
        if (message.type() == "auth")
            co_return co_await handleAuth(run, message);
        co_return Step::next;
    }
    co_return co_await dispatchLoggedIn(run, message);
}

// A client with no entry counts as not view-only. The entry is written by "capabilities" and
// "setViewOnly" and erased at teardown.
bool WebSessionCoordinator::isViewOnly(const std::string& clientId) const {
    std::lock_guard guard(lock_);
    auto found = sessionIsViewOnly_.find(clientId);
    return found != sessionIsViewOnly_.end() && found->second;
}

void WebSessionCoordinator::declareActivity() {
    if (environment_.power)
        environment_.power->declareActivity("Remote User Activity");
}

// Requests fall into three groups: those handled at once, the input types barred to view-only
// sessions, and the rest. Only the last two declare user activity, and only "capabilities" can end
// the session.
asio::awaitable<WebSessionCoordinator::Step> WebSessionCoordinator::dispatchLoggedIn(SessionRun& run,
                                                                                     const BrowserMessage& message) {
    const std::string& type = message.type();
    const std::string& id = run.client->id();
    if (type == "debugReport") {
        if (std::optional<std::string> report = message.string("report"))
            co_await handleDebugReport(run, *report);
        co_return Step::next;
    }
    if (type == "capabilities")
        co_return co_await handleCapabilities(run, message);
    // Open to view-only sessions too. It asks for no configuration payload, but it does start a
    // capture if none is running.
    if (type == "wake") {
        if (environment_.power)
            environment_.power->wakeDisplay();
        handleCaptureAction(run, false);
        co_return Step::next;
    }
    if (gatedTypes.contains(type)) {
        // Dropped without an answer and before activity is declared, so refused input does not
        // count as use of the host.
        if (isViewOnly(id))
            co_return Step::next;
        declareActivity();
        if (type == "pointer")
            co_await handlePointer(run, message);
        else if (type == "scroll")
            co_await handleScroll(message);
        else if (type == "keyboard")
            co_await handleKeyboard(run, message);
        else if (type == "typeText") {
            if (std::optional<std::string> text = message.string("text"))
                co_await handleTypeText(*text);
        } else if (type == "switchLanguage")
            handleLanguage(run, std::nullopt);
        else if (type == "setLanguage") {
            // A missing language is ignored here, because passing on an empty one would mean the
            // same as "switchLanguage".
            if (std::optional<std::string> language = message.string("language"))
                handleLanguage(run, std::move(language));
        } else
            co_await handleClipboardMessage(run, message);
        co_return Step::next;
    }
    // Not barred to view-only sessions. A type missing from this list is dropped before activity
    // is declared, so a new request has to be added both here and to the chain below.
    static const std::set<std::string> otherTypes{"getClipboard", "keyframe",    "resize",     "setServerCursor",
                                                  "setAutostart", "setViewOnly", "authRestart"};
    if (!otherTypes.contains(type))
        co_return Step::next;
    declareActivity();
    if (type == "getClipboard") {
        co_await handleClipboardMessage(run, message);
    } else if (type == "keyframe") {
        // Someone asking for a picture should not get a sleeping or locked screen, but a display
        // already in use is not woken again.
        if (environment_.power && (environment_.power->isDisplayAsleep() || environment_.power->isScreenLocked()))
            environment_.power->wakeDisplay();
        handleCaptureAction(run, true);
    } else if (type == "resize") {
        // Both sides are required. Unlike "capabilities", which brings values into bounds, a
        // resize with a value out of range is refused as a whole.
        const std::optional<std::int64_t> width = message.integer("width", 320, CaptureRequest::largestSide);
        const std::optional<std::int64_t> height = message.integer("height", 200, CaptureRequest::largestSide);
        BrowserMessage::BoundedInteger scale = message.integerWithin("scale", 0, INT64_MAX);
        // "scaleNumerator" is read only when "scale" is absent. A "scale" out of range does not
        // fall back to it but refuses the resize.
        if (!scale.value && !scale.outOfRange)
            scale = message.integerWithin("scaleNumerator", 0, INT64_MAX);
        const BrowserMessage::BoundedInteger fps = message.integerWithin("fps", 1, CaptureRequest::highestFps);
        const BrowserMessage::BoundedInteger bitrate = message.integerWithin("bitrate", 1, UINT32_MAX);
        if (!width || !height || scale.outOfRange || fps.outOfRange || bitrate.outOfRange)
            co_return Step::next;
        CaptureRequest request;
        request.width = *width;
        request.height = *height;
        // Absent values take defaults: a message with only width 1280 and height 720 asks for
        // scale 2/1, 60 frames and a bit rate of 4000.
        request.scaleNumerator = scale.value.value_or(2);
        request.scaleDenominator = 1;
        request.fps = fps.value.value_or(60);
        request.bitrate = bitrate.value.value_or(4000);
        // Spawned, so input arriving during the resize is still handled.
        spawn(std::bind_front(&resizeTask, weak_from_this(), request));
    } else if (type == "setServerCursor") {
        setServerCursor(message.boolean("show").value_or(false));
    } else if (type == "setAutostart") {
        const bool enabled = message.boolean("enabled").value_or(false);
        try {
            if (environment_.autoLaunch)
                environment_.autoLaunch->setEnabled(enabled);
            webLog.info("Web client set autostart to {}", enabled ? 1 : 0);
        } catch (const std::exception& error) {
            webLog.error("Failed to set autostart: {}", error.what());
            // Only a failure is answered. It reports the state read back from the host, not the
            // one asked for, so the page can correct its switch.
            nlohmann::ordered_json reply{{"type", "autostartChanged"},
                                         {"enabled", environment_.autoLaunch && environment_.autoLaunch->isEnabled()},
                                         {"error", std::string(error.what())}};
            try {
                run.client->send(jsonText(reply));
            } catch (const nlohmann::json::exception&) {
            }
        }
    } else if (type == "setViewOnly") {
        // Without a boolean "enabled" nothing changes and nothing is answered.
        if (std::optional<bool> enabled = message.boolean("enabled")) {
            {
                std::lock_guard guard(lock_);
                // Takes effect from the session's next input message, because the flag is looked
                // up for each one.
                sessionIsViewOnly_[id] = *enabled;
            }
            nlohmann::ordered_json reply{{"type", "viewOnlyChanged"}, {"enabled", *enabled}};
            run.client->send(jsonText(reply));
        }
    } else if (type == "authRestart") {
        handleAuthRestart(run, message);
    }
    co_return Step::next;
}

// Makes sure a capture is running, then admits the client to it. The session ends only if the
// capture cannot be started.
asio::awaitable<WebSessionCoordinator::Step> WebSessionCoordinator::handleCapabilities(SessionRun& run,
                                                                                       const BrowserMessage& message) {
    // Brought into bounds before any arithmetic, as the bit rate always was: a page asking for more than
    // the host makes still gets a stream.
    const std::optional<std::int64_t> width = message.integerClamped("width", 1, CaptureRequest::largestSide);
    const std::optional<std::int64_t> height = message.integerClamped("height", 1, CaptureRequest::largestSide);
    // Numerator and denominator are bounded separately: 3/1 becomes 2/1, and 0/5 becomes 1/2. If
    // both are missing the scale is 2/1.
    const std::optional<std::int64_t> numerator = message.integerClamped("scaleNumerator", 1, 2);
    const std::optional<std::int64_t> denominator = message.integerClamped("scaleDenominator", 1, 2);
    const std::optional<std::int64_t> fps =
        message.integerClamped("fps", CaptureRequest::lowestStreamFps, CaptureRequest::highestStreamFps);
    const std::optional<std::int64_t> bitrate =
        message.integerClamped("bitrate", CaptureRequest::lowestBitrate, CaptureRequest::highestBitrate);
    const std::string& id = run.client->id();
    {
        std::lock_guard guard(lock_);
        // Written on each "capabilities" message, so a later one without "viewOnly" sets the flag
        // back to false.
        sessionIsViewOnly_[id] = message.boolean("viewOnly").value_or(false);
    }
    if (std::optional<bool> show = message.boolean("showServerCursor"))
        setServerCursor(*show);
    CaptureRequest request;
    request.width = width.value_or(1920);
    request.height = height.value_or(1080);
    request.scaleNumerator = numerator.value_or(2);
    request.scaleDenominator = denominator.value_or(1);
    request.fps = fps.value_or(60);
    request.bitrate = bitrate.value_or(18000);

    // Stays empty if the start throws. The error answer needs co_await, which a catch block does
    // not allow, so the text is kept in failure and sent below.
    std::optional<CaptureRun> started;
    std::string failure;
    try {
        started = co_await ensureCaptureStarted(request, std::nullopt, {});
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!started) {
        webLog.error("Failed to start capture: {}", failure);
        nlohmann::ordered_json reply{{"type", "error"}, {"message", "Capture error: " + failure}};
        try {
            if (std::optional<std::string> text = run.client->sealedText(jsonText(reply)))
                co_await run.channel->send(std::move(*text));
        } catch (const std::exception&) {
        }
        co_return Step::end;
    }
    std::shared_ptr<ProvisionedDisplay> display;
    {
        std::lock_guard guard(lock_);
        display = sharedDisplay_;
    }
    // Built before the lock is taken again, so admission holds lock_ only for a short time.
    const std::string sessionReady = makeSessionReadyPayload(started->offer, display);
    AdmissionOutcome outcome = AdmissionOutcome::alreadyAdmitted;
    {
        std::lock_guard guard(lock_);
        // The lock was free while the capture started and the payload was built, so the pipeline
        // may no longer be the current one. The outcome says so, and has to be handled for each
        // case below.
        outcome = admitLocked(started->pipeline, run.client, sessionReady);
    }
    switch (outcome) {
    // A repeated "capabilities" message leaves the client as it is and sends no second cursor.
    case AdmissionOutcome::alreadyAdmitted:
        break;
    case AdmissionOutcome::admitted:
        if (environment_.cursor) {
            if (std::optional<CursorSnapshot> cursor = environment_.cursor->currentSnapshot(false)) {
                try {
                    // Sent at once, so the page need not wait for the next cursor change to know
                    // the present one. A snapshot that cannot be serialised is skipped.
                    run.client->send(jsonText(cursor->toDictionary()));
                } catch (const nlohmann::json::exception&) {
                }
            }
        }
        // A decoder that joins a running stream can start only at a key frame.
        started->pipeline->requestKeyFrame(true);
        break;
    case AdmissionOutcome::captureNotCurrent:
        webLog.error("Capture became invalid before client admission, restarting...");
        // The session stays open meanwhile: losing this race is not treated as a capture error.
        spawnRestart(std::nullopt, nullptr, false);
        break;
    }
    co_return Step::next;
}

// Shared by "wake" and "keyframe". The pointers are copied under the lock and used after it, so no
// call into the pipeline is made while lock_ is held.
void WebSessionCoordinator::handleCaptureAction(SessionRun& run, bool keyframe) {
    std::shared_ptr<CapturePipeline> pipeline;
    std::shared_ptr<const Bytes> config;
    bool admitted = false;
    {
        std::lock_guard guard(lock_);
        pipeline = sharedPipeline_;
        config = latestConfigPayload_;
        admitted = activeSessions_.contains(run.client->id());
    }
    // Queued before the key frame is requested, so the decoder has its configuration when that
    // frame arrives. A client that was never admitted gets none.
    if (keyframe && config && admitted)
        run.client->enqueue(*config);
    // A missing or dead pipeline cannot deliver a frame, so a new capture is started instead.
    if (pipeline && pipeline->isAlive())
        pipeline->requestKeyFrame(keyframe);
    else
        spawnCaptureStart();
}

// Writes the browser's report, followed by a line of host state, to the diagnostics folder. No
// answer goes back to the browser.
asio::awaitable<void> WebSessionCoordinator::handleDebugReport(SessionRun& run, const std::string& report) {
    const double now = uptimeSeconds(clock_);
    // At most one report a second per browser, each at most 64 KiB: a browser cannot fill the disk.
    if (run.lastDebugReportUptime && now - *run.lastDebugReportUptime < 1.0)
        co_return;
    // Set before the work is done, so a report that fails to be written still counts against the
    // limit.
    run.lastDebugReportUptime = now;
    std::uint32_t displayID = 0;
    std::size_t clients = 0;
    {
        std::lock_guard guard(lock_);
        displayID = sharedDisplay_ ? sharedDisplay_->displayID() : 0;
        clients = activeSessions_.size();
    }
    const bool accessibility = environment_.accessibilityGranted && environment_.accessibilityGranted();
    // Read on the input strand, as every call on the injector is.
    CGEventInputInjector* injector = injector_.get();
    // The pointer is read on the strand and may be null; the position is then written as the
    // default point.
    std::function<std::optional<input::ScreenPoint>()> where = [injector]() -> std::optional<input::ScreenPoint> {
        return injector ? injector->pointerLocation() : std::nullopt;
    };
    const input::ScreenPoint location = (co_await runtime::onStrand(inputStrand_, std::move(where))).value_or(input::ScreenPoint{});
    // Only the browser's part is cut to the limit, so the server line is kept even after an
    // overlong report.
    const std::string content = fmt::format(
        "{}\nServer: auth={}, clients={}, ptrs={}, curPos=({:.1f}, {:.1f}), lastPtr={}, dID={}, ax={}, injErr={}",
        utf8Prefix(report, debugReportLimit), run.authenticated->load(), clients, run.pointerCount,
        static_cast<double>(location.x), static_cast<double>(location.y), run.lastPointerSummary, displayID,
        accessibility, run.lastInjectionError);
    if (environment_.diagnosticsFolder.empty())
        co_return;
    const ByteView bytes = asBytes(content);
    try {
        system::makeOwnerOnlyDirectory(environment_.diagnosticsFolder);
        // The first file is named after the first 8 characters of the client id. The second is
        // overwritten by each report from any browser and so holds the latest one.
        system::writeOwnerOnlyFileAtomically(environment_.diagnosticsFolder /
                                                 ("client_debug_" + run.client->id().substr(0, 8) + ".txt"),
                                             bytes);
        system::writeOwnerOnlyFileAtomically(environment_.diagnosticsFolder / "client_debug.txt", bytes);
    } catch (const std::exception& error) {
        // A full disk or a missing permission costs only the report; the session goes on.
        webLog.debug("debug report not written: {}", error.what());
    }
}

namespace {

// Takes its arguments by value because it runs on after the handler that spawned it has returned.
// The weak client lets the restart go ahead when the browser has left; the answer is then dropped.
asio::awaitable<void> performRestart(AuthRestartPerformer perform, std::weak_ptr<ClientSession> weakClient,
                                     std::optional<std::string> username, std::string password, bool reopenWindows,
                                     std::stop_token) {
    nlohmann::json reply{{"type", "authRestartResult"}};
    try {
        // Without a performer this goes through the same catch as a failed restart, so the browser
        // gets an answer in either case.
        if (!perform)
            throw std::runtime_error("Restart is not available on this host");
        // The work may block, so it runs on a blocking-work thread with its own copies of the
        // arguments.
        std::function<std::string()> work = [perform, username, password, reopenWindows] {
            return perform(username, password, reopenWindows);
        };
        std::string result = co_await runBlockingWork<std::string>(std::move(work));
        reply["success"] = true;
        reply["message"] = std::move(result);
    } catch (const std::exception& error) {
        reply["success"] = false;
        reply["message"] = std::string(error.what());
    }
    if (auto client = weakClient.lock()) {
        try {
            client->send(jsonText(reply));
        } catch (const nlohmann::json::exception&) {
        }
    }
}

} // namespace

void WebSessionCoordinator::handleAuthRestart(SessionRun& run, const BrowserMessage& message) {
    std::optional<std::string> username;
    if (std::optional<std::string> given = message.string("username")) {
        std::string name = trimmed(*given);
        // A blank user name counts as none given and reaches the performer as an empty optional.
        if (!name.empty())
            username = std::move(name);
    }
    // Passed on untrimmed, since blanks may belong to a password. A missing one is sent as empty.
    const std::string password = message.string("password").value_or("");
    const bool reopenWindows = message.boolean("reopenWindows").value_or(true);
    // Returns at once, and the result follows later as "authRestartResult".
    spawn(std::bind_front(&performRestart, environment_.performAuthRestart, std::weak_ptr<ClientSession>(run.client),
                          std::move(username), password, reopenWindows));
}

// Runs once at the end of each session, in any state from never logged in to admitted. The
// deadline goes first, so that it does not later act on a session that is closing.
asio::awaitable<void> WebSessionCoordinator::teardown(SessionRun& run) {
    run.loginDeadline.cancel();
    // Balances sessionStarted from the login. A browser that never logged in leaves the power
    // state alone.
    if (run.powerSessionStarted && environment_.power)
        environment_.power->sessionEnded();
    std::shared_ptr<ClientSession> removed;
    std::size_t remaining = 0;
    int live = 0;
    bool stopped = false;
    {
        // The entries are erased and the rest counted under one lock, so when several sessions end
        // together the last to take it sees zero.
        std::lock_guard guard(lock_);
        sessionIsViewOnly_.erase(run.client->id());
        if (auto found = activeSessions_.find(run.client->id()); found != activeSessions_.end()) {
            removed = found->second;
            activeSessions_.erase(found);
        }
        liveChannels_.erase(run.client->id());
        remaining = activeSessions_.size();
        live = static_cast<int>(liveChannels_.size());
        // Read with the counts, so that a coordinator already stopped does not schedule a new
        // delayed stop.
        stopped = isStopped_;
    }
    // Channels are closed after the lock is released, so nothing that closing sets off can meet it
    // held.
    if (removed)
        removed->channel()->close("disconnect");
    run.channel->close("disconnect");
    // The flag tells whether this was the last live connection. It counts browsers that have not
    // logged in, unlike remaining, which counts admitted sessions and decides about the capture.
    co_await releaseHeldInput(run, live == 0);
    // A session that logged in may have ended a grace period or started a capture without joining it
    // ("wake", "keyframe"): its leaving starts the grace period whatever it did, so no capture outlives
    // its sessions. A stranger that never logged in changed nothing and must not prolong a capture.
    if (remaining == 0 && run.authenticated->load() && !stopped)
        scheduleDelayedStopSharedCapture(captureGracePeriod);
    webLog.info("WebSocket client session closed: {}", run.client->id());
}

} // namespace orvant
