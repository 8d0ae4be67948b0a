/*
 * Runs one browser's WebSocket session from its first frame to its cleanup. run() starts the login
 * timer and then takes one frame at a time: parse() turns it into a message, opening it if it is
 * encrypted, and dispatch() finds its route, checks login and view-only state, and awaits the
 * handler. The next frame is read only after that, so the handlers of one session do not overlap.
 * A handler's Step decides whether the loop goes on; a closed channel, a final step or an
 * exception leads to teardown(). Work that may outlast the session holds weak pointers to its
 * channel or client.
 */
#include "web-bridge/sessions/BrowserSession.h"

#include "platform/system/OwnerOnlyFile.h"
#include "protocol/JSONText.h"
#include "protocol/UTF8.h"
#include "security/Base64.h"
#include "web-bridge/BlockingWork.h"
#include "web-bridge/sessions/WebSessionLog.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace orvant {

namespace {

// Text made only of blanks becomes empty, which handleAuthRestart() takes as no user name.
std::string trimmed(std::string_view text) {
    const auto isBlank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// environment_ and clock_ refer to objects reached through parts_, and client_ takes over the
// pointer that channel_ has copied. The members must therefore be declared in this order, because
// declaration order, not this list, decides which is initialised first.
BrowserSession::BrowserSession(std::shared_ptr<WebSocketChannel> channel, BrowserSessionParts parts)
    : parts_(std::move(parts))
    , environment_(*parts_.environment)
    , clock_(*environment_.clock)
    , channel_(channel)
    , client_(std::make_shared<ClientSession>(std::move(channel), clock_)) {
    input_.client = client_;
    // dispatch() asks this chain's front whether the session is view-only, and teardown() releases
    // what its `held` part still holds down.
    input_.chain = parts_.input->chain();
}

// The table is built once, on first use, and shared by all sessions. Besides the handler a route
// says who may use it and whether it counts as input or as activity. "setViewOnly" must not count
// as input, or view-only mode would block the very message that ends it.
const std::map<std::string, BrowserSession::Route, std::less<>>& BrowserSession::routes() {
    static const std::map<std::string, Route, std::less<>> table{
        {"e2ee_client_hello", {&BrowserSession::handleClientHello, Access::anyone}},
        {"auth", {&BrowserSession::handleAuth, Access::strangers}},
        {"debugReport", {&BrowserSession::handleDebugReport}},
        {"capabilities", {&BrowserSession::handleCapabilities}},
        {"wake", {&BrowserSession::handleWake}},
        {"pointer", {&BrowserSession::handlePointer, Access::loggedIn, true, true}},
        {"scroll", {&BrowserSession::handleScroll, Access::loggedIn, true, true}},
        {"keyboard", {&BrowserSession::handleKeyboard, Access::loggedIn, true, true}},
        {"typeText", {&BrowserSession::handleTypeText, Access::loggedIn, true, true}},
        {"switchLanguage", {&BrowserSession::handleSwitchLanguage, Access::loggedIn, true, true}},
        {"setLanguage", {&BrowserSession::handleSetLanguage, Access::loggedIn, true, true}},
        {"setClipboard", {&BrowserSession::handleClipboard, Access::loggedIn, true, true}},
        {"setImageClipboard", {&BrowserSession::handleClipboard, Access::loggedIn, true, true}},
        {"pasteText", {&BrowserSession::handleClipboard, Access::loggedIn, true, true}},
        {"pasteImage", {&BrowserSession::handleClipboard, Access::loggedIn, true, true}},
        {"getClipboard", {&BrowserSession::handleClipboard, Access::loggedIn, false, true}},
        {"keyframe", {&BrowserSession::handleKeyFrame, Access::loggedIn, false, true}},
        {"resize", {&BrowserSession::handleResize, Access::loggedIn, false, true}},
        {"setServerCursor", {&BrowserSession::handleServerCursor, Access::loggedIn, false, true}},
        {"setAutostart", {&BrowserSession::handleAutostart, Access::loggedIn, false, true}},
        {"setViewOnly", {&BrowserSession::handleViewOnly, Access::loggedIn, false, true}},
        {"authRestart", {&BrowserSession::handleAuthRestart, Access::loggedIn, false, true}},
    };
    return table;
}

// Works only on what it is given and not on the session, so it does not depend on the session
// object staying alive. The weak pointer keeps the timer from holding the channel open, and the
// shared flag lets it see a login made while it slept. The clock is a bare pointer and must
// outlive the task.
asio::awaitable<void> BrowserSession::watchLoginDeadline(std::weak_ptr<WebSocketChannel> channel,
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

asio::awaitable<void> BrowserSession::run() {
    loginDeadline_ = runtime::Task::spawn(parts_.executor,
                                          std::bind_front(&BrowserSession::watchLoginDeadline,
                                                          std::weak_ptr<WebSocketChannel>(channel_), authenticated_,
                                                          &clock_));
    try {
        for (;;) {
            // No element means the stream has ended, which is handled like a close frame.
            std::optional<WebSocketMessage> element = co_await channel_->incoming()->next();
            if (!element)
                break;
            // This runs before parsing, so a ping or an unreadable frame also counts as a sign of
            // life. The client is looked up for each frame because it may be admitted while the
            // loop is running.
            if (const std::shared_ptr<ClientSession> admitted = parts_.capture->admitted(client_->id()))
                admitted->touchActivity();
            if (element->kind() == WebSocketMessage::Kind::close)
                break;
            std::optional<BrowserMessage> message = parse(*element);
            // An unreadable frame is skipped and does not end the session.
            if (!message)
                continue;
            // Once encryption is ready, plain messages are dropped. That includes an "e2ee"
            // envelope that could not be opened, since parse() then returns the outer message,
            // marked as not sealed.
            if (client_->isEncryptionReady() && !message->isSealed())
                continue;
            const Step step = co_await dispatch(*message);
            if (step == Step::end)
                break;
        }
    } catch (const std::exception& error) {
        webLog.error("WebSocket session error: {}", error.what());
    }
    // Stands after the try block because a catch block cannot contain co_await, and so that a
    // failed handler still gets the full cleanup.
    co_await teardown();
}

// Accepts three forms: plain JSON text, a JSON envelope of type "e2ee" with a base64 payload, and
// a binary frame that starts with the input tag. Only the two encrypted forms give a message
// marked sealed.
std::optional<BrowserMessage> BrowserSession::parse(const WebSocketMessage& element) {
    switch (element.kind()) {
    case WebSocketMessage::Kind::text: {
        std::optional<BrowserMessage> message = BrowserMessage::parse(element.string(), false);
        if (!message || message->type() != "e2ee")
            return message;
        const std::optional<std::string> payload = message->string("payload");
        const std::shared_ptr<E2EESessionManager> e2ee = client_->encryption();
        // The envelope itself is returned when it cannot be opened. "e2ee" has no entry in
        // routes(), so even before encryption is ready dispatch() ignores it.
        if (!payload || !e2ee || !e2ee->isReady())
            return message;
        std::optional<Bytes> decoded = base64::decodeStrict(*payload);
        if (!decoded)
            return message;
        // A text payload lacks the tag byte that a binary frame carries. Putting it in front gives
        // both forms the same layout for openClientPayload(): 40 decoded bytes become a packet of
        // 41.
        Bytes packet;
        packet.reserve(decoded->size() + 1);
        packet.push_back(E2EESessionManager::tagE2EEInput);
        packet.insert(packet.end(), decoded->begin(), decoded->end());
        try {
            // The manager refuses a counter that does not rise, so a replayed envelope opens nothing.
            const Bytes opened = e2ee->openClientPayload(packet);
            const std::string_view text(reinterpret_cast<const char*>(opened.data()), opened.size());
            // Content that opens but is not a valid message falls through to the outer envelope,
            // just as a failed decryption does.
            if (std::optional<BrowserMessage> inner = BrowserMessage::parse(text, true))
                return inner;
        } catch (const std::exception&) {
        }
        return message;
    }
    case WebSocketMessage::Kind::binary: {
        const Bytes& frame = element.payload();
        // The empty test must come first, since the tag is read from byte 0. Binary frames with
        // another tag are dropped without a log entry.
        if (frame.empty() || frame[0] != E2EESessionManager::tagE2EEInput)
            return std::nullopt;
        const std::shared_ptr<E2EESessionManager> e2ee = client_->encryption();
        if (!e2ee || !e2ee->isReady()) {
            webLog.error("Received E2EE input packet but session E2EE is not ready");
            return std::nullopt;
        }
        try {
            const Bytes opened = e2ee->openClientPayload(frame);
            return BrowserMessage::parse(std::string_view(reinterpret_cast<const char*>(opened.data()), opened.size()),
                                         true);
        } catch (const std::exception& error) {
            webLog.error("Failed to decrypt E2EE input: {}", error.what());
            return std::nullopt;
        }
    }
    case WebSocketMessage::Kind::ping:
    case WebSocketMessage::Kind::pong:
    case WebSocketMessage::Kind::close:
        return std::nullopt;
    }
    return std::nullopt;
}

// The checks run from general to specific: known type, login state, view-only, then activity. A
// refused message gets no answer and the session goes on. Handlers hold `message` by reference
// across their suspensions, which works because run() keeps it until this coroutine has finished.
asio::awaitable<BrowserSession::Step> BrowserSession::dispatch(const BrowserMessage& message) {
    const auto found = routes().find(message.type());
    if (found == routes().end())
        co_return Step::next;
    const Route& route = found->second;
    const bool loggedIn = authenticated_->load();
    // A second login is ignored like any unknown type.
    if ((route.access == Access::strangers && loggedIn) || (route.access == Access::loggedIn && !loggedIn))
        co_return Step::next;
    // Tested before activity is declared, so input blocked by view-only does not count as user
    // activity.
    if (route.input && input_.chain.front->isViewOnly())
        co_return Step::next;
    if (route.activity)
        declareActivity();
    co_return co_await (this->*route.handler)(message);
}

// The power service is optional; without it the call does nothing.
void BrowserSession::declareActivity() {
    if (environment_.power)
        environment_.power->declareActivity("Remote User Activity");
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleWake(const BrowserMessage&) {
    if (environment_.power)
        environment_.power->wakeDisplay();
    parts_.capture->requestKeyFrameOrStart(client_, false);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleKeyFrame(const BrowserMessage&) {
    // A key frame request wakes the display only when it is asleep or the screen is locked,
    // whereas handleWake() does so unconditionally.
    if (environment_.power && (environment_.power->isDisplayAsleep() || environment_.power->isScreenLocked()))
        environment_.power->wakeDisplay();
    parts_.capture->requestKeyFrameOrStart(client_, true);
    co_return Step::next;
}

// Refuses bad sizes instead of adjusting them, unlike handleCapabilities(). Width and height are
// required, so a missing, fractional or out-of-range one drops the message.
asio::awaitable<BrowserSession::Step> BrowserSession::handleResize(const BrowserMessage& message) {
    const std::optional<std::int64_t> width = message.integer("width", 320, CaptureRequest::largestSide);
    const std::optional<std::int64_t> height = message.integer("height", 200, CaptureRequest::largestSide);
    BrowserMessage::BoundedInteger scale = message.integerWithin("scale", 0, INT64_MAX);
    // "scaleNumerator" is the second choice, used only when "scale" gives no whole number. An
    // out-of-range "scale" is not replaced: {"scale": -1, "scaleNumerator": 2} is ignored as a
    // whole.
    if (!scale.value && !scale.outOfRange)
        scale = message.integerWithin("scaleNumerator", 0, INT64_MAX);
    const BrowserMessage::BoundedInteger fps = message.integerWithin("fps", 1, CaptureRequest::highestFps);
    const BrowserMessage::BoundedInteger bitrate = message.integerWithin("bitrate", 1, UINT32_MAX);
    // The optional fields block the request only when they are out of range. An fps of 0 drops the
    // message, while a missing fps becomes 60 below.
    if (!width || !height || scale.outOfRange || fps.outOfRange || bitrate.outOfRange)
        co_return Step::next;
    CaptureRequest request;
    request.width = *width;
    request.height = *height;
    request.scaleNumerator = scale.value.value_or(2);
    request.scaleDenominator = 1;
    request.fps = fps.value.value_or(60);
    request.bitrate = bitrate.value.value_or(4000);
    parts_.resize->request(request);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleServerCursor(const BrowserMessage& message) {
    // A missing "show" turns the server cursor off, while handleCapabilities() leaves the setting
    // alone when its field is missing.
    parts_.setServerCursor(message.boolean("show").value_or(false));
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handlePointer(const BrowserMessage& message) {
    co_await parts_.input->pointer(input_, message);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleScroll(const BrowserMessage& message) {
    co_await parts_.input->scroll(input_, message);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleKeyboard(const BrowserMessage& message) {
    co_await parts_.input->keyboard(input_, message);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleTypeText(const BrowserMessage& message) {
    // Only a missing or non-string "text" is skipped; an empty string is still passed on.
    if (std::optional<std::string> text = message.string("text"))
        co_await parts_.input->typeText(input_, *text);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleSwitchLanguage(const BrowserMessage&) {
    // An empty language asks for a switch without naming a target; handleSetLanguage() uses the
    // same call with a name.
    parts_.input->language(client_, std::nullopt);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleSetLanguage(const BrowserMessage& message) {
    if (std::optional<std::string> language = message.string("language"))
        parts_.input->language(client_, std::move(language));
    co_return Step::next;
}

// Five message types share this handler, so the whole message is passed on and its type tells them
// apart.
asio::awaitable<BrowserSession::Step> BrowserSession::handleClipboard(const BrowserMessage& message) {
    co_await parts_.clipboard->handle(client_, message);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleAutostart(const BrowserMessage& message) {
    // A missing or non-boolean "enabled" counts as false and so turns autostart off.
    const bool enabled = message.boolean("enabled").value_or(false);
    try {
        if (environment_.autoLaunch)
            environment_.autoLaunch->setEnabled(enabled);
        webLog.info("Web client set autostart to {}", enabled ? 1 : 0);
    } catch (const std::exception& error) {
        webLog.error("Failed to set autostart: {}", error.what());
        // A reply is sent only on failure. It carries the state read back from the service rather
        // than the one asked for, so the page can correct its switch.
        nlohmann::ordered_json reply{{"type", "autostartChanged"},
                                     {"enabled", environment_.autoLaunch && environment_.autoLaunch->isEnabled()},
                                     {"error", std::string(error.what())}};
        // An error text that is not valid UTF-8 makes jsonText() throw. Left uncaught, that would
        // reach run() and end the session over a failed notice.
        try {
            client_->send(jsonText(reply));
        } catch (const nlohmann::json::exception&) {
        }
    }
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleViewOnly(const BrowserMessage& message) {
    // Without a boolean nothing changes and no reply is sent. The new state applies from the next
    // message, because dispatch() reads the same flag.
    if (std::optional<bool> enabled = message.boolean("enabled")) {
        input_.chain.front->setViewOnly(*enabled);
        nlohmann::ordered_json reply{{"type", "viewOnlyChanged"}, {"enabled", *enabled}};
        client_->send(jsonText(reply));
    }
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleCapabilities(const BrowserMessage& message) {
    // Brought into bounds before any arithmetic, as the bit rate always was: a page asking for more than
    // the host makes still gets a stream.
    const std::optional<std::int64_t> width = message.integerClamped("width", 1, CaptureRequest::largestSide);
    const std::optional<std::int64_t> height = message.integerClamped("height", 1, CaptureRequest::largestSide);
    // With both parts held to 1 or 2 the scale stays between 1/2 and 2 and the denominator cannot
    // be 0. For example, 5 over 0 becomes 2 over 1.
    const std::optional<std::int64_t> numerator = message.integerClamped("scaleNumerator", 1, 2);
    const std::optional<std::int64_t> denominator = message.integerClamped("scaleDenominator", 1, 2);
    const std::optional<std::int64_t> fps =
        message.integerClamped("fps", CaptureRequest::lowestStreamFps, CaptureRequest::highestStreamFps);
    const std::optional<std::int64_t> bitrate =
        message.integerClamped("bitrate", CaptureRequest::lowestBitrate, CaptureRequest::highestBitrate);
    // A missing "viewOnly" switches the mode off, so a repeated capabilities message also resets
    // an earlier "setViewOnly".
    input_.chain.front->setViewOnly(message.boolean("viewOnly").value_or(false));
    if (std::optional<bool> show = message.boolean("showServerCursor"))
        parts_.setServerCursor(*show);
    CaptureRequest request;
    request.width = width.value_or(1920);
    request.height = height.value_or(1080);
    request.scaleNumerator = numerator.value_or(2);
    request.scaleDenominator = denominator.value_or(1);
    request.fps = fps.value_or(60);
    request.bitrate = bitrate.value_or(18000);

    std::optional<SharedCapture::Run> started;
    // The error text is kept for use after the try block, because the failure reply is sent with
    // co_await, which a catch block does not allow.
    std::string failure;
    try {
        started = co_await parts_.capture->ensureStarted(request, std::nullopt, {});
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!started) {
        webLog.error("Failed to start capture: {}", failure);
        nlohmann::ordered_json reply{{"type", "error"}, {"message", "Capture error: " + failure}};
        try {
            // The reply is awaited on the channel itself, so the send finishes before Step::end
            // leads to teardown() and the closing of the channel. Without sealed text nothing is
            // sent, and the session ends all the same.
            if (std::optional<std::string> text = client_->sealedText(jsonText(reply)))
                co_await channel_->send(std::move(*text));
        } catch (const std::exception&) {
        }
        co_return Step::end;
    }
    const std::string sessionReady = parts_.capture->sessionReadyPayload(started->offer, parts_.capture->display());
    // The capture may have been replaced since ensureStarted() returned, so admission names the
    // pipeline it was started with and can be refused.
    switch (parts_.capture->admit(started->pipeline, client_, sessionReady)) {
    case SharedCapture::AdmissionOutcome::alreadyAdmitted:
        // A repeated capabilities message from an admitted client gets no second cursor greeting
        // and asks for no further key frame.
        break;
    case SharedCapture::AdmissionOutcome::admitted:
        parts_.cursor->greet(*client_);
        // A new viewer can start decoding only at a key frame, so one is requested right after
        // admission.
        started->pipeline->requestKeyFrame(true);
        break;
    case SharedCapture::AdmissionOutcome::captureNotCurrent:
        webLog.error("Capture became invalid before client admission, restarting...");
        // This call did not admit the client, but the session stays open while the restart runs.
        parts_.capture->spawnRestart(std::nullopt, nullptr, false);
        break;
    }
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleDebugReport(const BrowserMessage& message) {
    const std::optional<std::string> report = message.string("report");
    if (!report)
        co_return Step::next;
    const runtime::Clock::TimePoint now = clock_.now();
    // At most one report a second per browser, each at most 64 KiB: a browser cannot fill the disk.
    if (lastDebugReport_ && now - *lastDebugReport_ < std::chrono::seconds(1))
        co_return Step::next;
    // Recorded before the report is written, so a report that fails to be stored also uses up its
    // second.
    lastDebugReport_ = now;
    const std::shared_ptr<ProvisionedDisplay> display = parts_.capture->display();
    const std::uint32_t displayID = display ? display->displayID() : 0;
    const std::size_t clients = parts_.capture->clientCount();
    const bool accessibility = environment_.accessibilityGranted && environment_.accessibilityGranted();
    // An unknown pointer position is reported as a default ScreenPoint instead of holding the
    // report back.
    const input::ScreenPoint location = (co_await parts_.input->pointerLocation()).value_or(input::ScreenPoint{});
    // The limit applies to the browser's text alone. The server's line is added after the cut, so
    // a long report cannot push it out, and the file may be slightly larger than the limit.
    const std::string content = fmt::format(
        "{}\nServer: auth={}, clients={}, ptrs={}, curPos=({:.1f}, {:.1f}), lastPtr={}, dID={}, ax={}, injErr={}",
        utf8Prefix(*report, debugReportLimit), authenticated_->load(), clients, input_.pointerCount,
        static_cast<double>(location.x), static_cast<double>(location.y), input_.lastPointerSummary, displayID,
        accessibility, input_.lastInjectionError);
    if (environment_.diagnosticsFolder.empty())
        co_return Step::next;
    // This is a view of `content`, which must stay unchanged until both files are written.
    const ByteView bytes = asBytes(content);
    try {
        system::makeOwnerOnlyDirectory(environment_.diagnosticsFolder);
        // The report is stored twice: under the first eight characters of the client's id, and
        // under a common name that holds the latest report of any session. Atomic writing keeps a
        // reader from seeing half a report.
        system::writeOwnerOnlyFileAtomically(environment_.diagnosticsFolder /
                                                 ("client_debug_" + client_->id().substr(0, 8) + ".txt"),
                                             bytes);
        system::writeOwnerOnlyFileAtomically(environment_.diagnosticsFolder / "client_debug.txt", bytes);
    } catch (const std::exception& error) {
        webLog.debug("debug report not written: {}", error.what());
    }
    co_return Step::next;
}

namespace {

// Carries out the restart apart from the session's message loop. It owns its arguments and holds
// the client weakly, so the browser may leave while the work is running; the result is then
// dropped.
asio::awaitable<void> performRestart(AuthRestartPerformer perform, std::weak_ptr<ClientSession> weakClient,
                                     std::optional<std::string> username, std::string password, bool reopenWindows,
                                     std::stop_token) {
    nlohmann::json reply{{"type", "authRestartResult"}};
    try {
        // Thrown inside the try block so that a host without this ability answers through the same
        // failure reply as a restart that went wrong.
        if (!perform)
            throw std::runtime_error("Restart is not available on this host");
        // The copies make the work independent of this coroutine's own variables.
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
    // The client is locked only now, after the wait, so the running restart does not keep a
    // departed client alive.
    if (auto client = weakClient.lock()) {
        try {
            client->send(jsonText(reply));
        } catch (const nlohmann::json::exception&) {
        }
    }
}

} // namespace

asio::awaitable<BrowserSession::Step> BrowserSession::handleAuthRestart(const BrowserMessage& message) {
    std::optional<std::string> username;
    if (std::optional<std::string> given = message.string("username")) {
        // " bob " becomes "bob", and a name of blanks only is passed on as no name at all. The
        // password below is left as typed, since blanks may belong to it.
        std::string name = trimmed(*given);
        if (!name.empty())
            username = std::move(name);
    }
    const std::string password = message.string("password").value_or("");
    const bool reopenWindows = message.boolean("reopenWindows").value_or(true);
    // Spawned rather than awaited, because an awaited restart would stop this session from reading
    // further messages until it finished.
    runtime::Task::spawn(parts_.executor,
                         std::bind_front(&performRestart, environment_.performAuthRestart,
                                         std::weak_ptr<ClientSession>(client_), std::move(username), password,
                                         reopenWindows));
    co_return Step::next;
}

// Ends what the session started, in an order where later steps use earlier results: the removal
// and the channel count come first, since releasing held input and scheduling the capture's stop
// depend on them.
asio::awaitable<void> BrowserSession::teardown() {
    loginDeadline_.cancel();
    // Reported only if this session had begun a power session, so that starts and ends stay
    // paired.
    if (powerSessionStarted_ && environment_.power)
        environment_.power->sessionEnded();
    const SharedCapture::Removal removal = parts_.capture->remove(client_->id());
    const int live = parts_.channelEnded(client_->id());
    // A client that was not admitted has no entry to remove, so the session's own channel is
    // closed separately below.
    if (removal.removed)
        removal.removed->channel()->close("disconnect");
    channel_->close("disconnect");
    // The argument tells the release whether the count of live channels has reached zero. With a
    // count of 1 after this session has ended it is false.
    co_await input_.chain.held->release(live == 0);
    // A session that logged in may have ended a grace period or started a capture without joining it
    // ("wake", "keyframe"): its leaving starts the grace period whatever it did, so no capture outlives
    // its sessions. A stranger that never logged in changed nothing and must not prolong a capture.
    if (removal.remaining == 0 && authenticated_->load() && !removal.stopped)
        parts_.capture->scheduleDelayedStop(captureGracePeriod);
    webLog.info("WebSocket client session closed: {}", client_->id());
}

} // namespace orvant
