/*
 * Turns browser messages into input events and hands them to the desktop's single injector.
 * Pointer, scroll, key and typed-text messages are checked, converted by BrowserInput and awaited
 * through the chain of the session that sent them. A paste chord leaves that path: keyboard()
 * swallows it, claims the paste slot and starts a separate task that posts the keys straight to
 * the injector. Layout switches run on the main queue and answer the browser from there. The paste
 * fields are shared by all sessions and guarded by lock_, while the BrowserInputState passed in
 * belongs to one session.
 */
#include "web-bridge/sessions/InputRouter.h"

#include "platform/runtime/MainQueue.h"
#include "protocol/JSONText.h"
#include "web-bridge/sessions/BrowserInput.h"
#include "web-bridge/sessions/WebSessionLog.h"

#include <cctype>
#include <map>
#include <fmt/format.h>

namespace orvant {

namespace {

constexpr std::chrono::milliseconds duplicatePasteWindow{850};
constexpr std::string_view accessibilityAlert =
    R"({"type":"permissionAlert","missing":"accessibility","message":"Управление заблокировано: X-сервер этого ПК не предоставляет ввод XTEST. Запустите X-сервер с расширением XTEST."})";

// A language code as the browser sends it ("ru", "en-US"); anything else names no layout.
bool isLanguageCode(const std::string& code) {
    // An empty code is refused here, so it does not count as a missing one: only an absent
    // language makes language() toggle the layout.
    if (code.empty() || code.size() > 16)
        return false;
    for (const char c : code) {
        // The cast is needed because isalpha is undefined for negative values, which a plain char
        // holding a byte of non-ASCII text can have.
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<InputRouter> InputRouter::create(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                                                 std::shared_ptr<SharedCapture> capture,
                                                 PointerInjected pointerInjected) {
    // The constructor is private, which rules out make_shared. The router has to be owned by a
    // shared_ptr, because startPasteKeystroke() relies on weak_from_this().
    return std::shared_ptr<InputRouter>(
        new InputRouter(std::move(environment), std::move(executor), std::move(capture), std::move(pointerInjected)));
}

// Initialisers after the first read environment_ and executor_, the members, since the parameters
// have been moved from by then. Without a makeInjector the sink is built around a null injector.
InputRouter::InputRouter(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                         std::shared_ptr<SharedCapture> capture, PointerInjected pointerInjected)
    : environment_(std::move(environment))
    , executor_(std::move(executor))
    , clock_(*environment_->clock)
    , capture_(std::move(capture))
    , pointerInjected_(std::move(pointerInjected))
    , injector_(std::make_shared<InjectorSink>(environment_->makeInjector ? environment_->makeInjector() : nullptr,
                                               executor_)) {}

InputChain InputRouter::chain() const {
    return InputChain::inFrontOf(injector_);
}

asio::awaitable<std::optional<input::ScreenPoint>> InputRouter::pointerLocation() {
    co_return co_await injector_->pointerLocation();
}

std::string InputRouter::inputSourceChangedText(const InputSourceInfo& source) {
    nlohmann::ordered_json message{
        {"type", "inputSourceChanged"}, {"language", source.shortName}, {"name", source.displayName}};
    return jsonText(message);
}

asio::awaitable<void> InputRouter::pointer(BrowserInputState& run, const BrowserMessage& message) {
    std::optional<std::uint32_t> displayID;
    if (const std::shared_ptr<ProvisionedDisplay> display = capture_->display())
        displayID = display->displayID();
    const std::shared_ptr<CapturePipeline> pipeline = capture_->pipeline();
    // The provisioned display comes first, then the main display, and 0 when the environment has
    // no displays.
    if (!displayID)
        displayID = environment_->displays ? environment_->displays->displays.mainDisplay().displayID : 0;
    // Activity is marked before the message is checked, so a message dropped below counts as
    // activity too.
    if (pipeline)
        pipeline->markPointerActivity();
    const std::optional<std::string> kind = message.string("kind");
    const std::optional<double> x = message.number("x");
    const std::optional<double> y = message.number("y");
    // Positions are fractions of the display, with 0 and 1 both allowed. A dropped message changes
    // neither the count nor the summary.
    if (!kind || !x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1)
        co_return;
    const std::string button = message.string("button").value_or("primary");
    ++run.pointerCount;
    // The casts truncate: x = 0.756 is reported as 75%.
    run.lastPointerSummary = fmt::format("{} ({}%, {}%) btn={}", *kind, static_cast<int>(*x * 100),
                                         static_cast<int>(*y * 100), button);
    const PointerInputEvent event = BrowserInput::pointerEvent(*kind, *x, *y, button);
    const InjectionFailure error = co_await run.chain.front->pointer(event, *displayID);
    if (!error) {
        pointerInjected_();
        co_return;
    }
    webLog.error("injector.inject failed: {}", *error);
    run.lastInjectionError = *error;
    // The failure is recognised by its text, so the alert depends on the injector's wording. The
    // flag lives in the session's state, which limits the alert to one for each browser however
    // many events fail.
    if (!run.permissionAlertSent && error->find("Accessibility") != std::string::npos) {
        run.permissionAlertSent = true;
        run.client->send(std::string(accessibilityAlert));
    }
}

asio::awaitable<void> InputRouter::scroll(BrowserInputState& run, const BrowserMessage& message) {
    const std::optional<double> deltaX = message.number("deltaX");
    const std::optional<double> deltaY = message.number("deltaY");
    if (!deltaX || !deltaY)
        co_return;
    const ScrollInputEvent event = BrowserInput::scrollEvent(*deltaX, *deltaY, message.boolean("precise").value_or(true));
    co_await run.chain.front->scroll(event);
}

asio::awaitable<void> InputRouter::keyboard(BrowserInputState& run, const BrowserMessage& message) {
    // The range passed here is what makes the narrowing to uint16_t below lossless.
    const std::optional<std::int64_t> hidUsage = message.integer("hidUsage", 0, 65535);
    const std::optional<bool> isDown = message.boolean("isDown");
    if (!hidUsage || !isDown)
        co_return;
    const auto usage = static_cast<std::uint16_t>(*hidUsage);
    const std::map<std::string, bool> modifiers = message.booleanMap("modifiers");
    // Both halves of the chord stop here, so the chain sees neither. Testing isDown first keeps
    // the key-up from claiming the slot or logging a duplicate.
    if (BrowserInput::isPasteChord(usage, modifiers)) {
        if (*isDown && takePasteSlot("Ignoring duplicate Cmd+V key event within 850ms"))
            startPasteKeystroke();
        co_return;
    }
    const KeyboardInputEvent event =
        BrowserInput::keyboardEvent(usage, *isDown, modifiers, message.boolean("isRepeat").value_or(false));
    const std::optional<std::string> text = message.string("text");
    co_await run.chain.front->keyboard(event, text);
    // The layout is read after the key event was passed on, and only the browser that pressed the
    // key is told.
    if (usage == BrowserInput::keyFunction && *isDown && environment_->inputSources)
        run.client->send(inputSourceChangedText(environment_->inputSources->currentSource()));
}

asio::awaitable<void> InputRouter::typeText(BrowserInputState& run, const std::string& text) {
    co_await run.chain.front->type(BrowserInput::typedKeys(text));
}

void InputRouter::language(const std::shared_ptr<ClientSession>& client, std::optional<std::string> language) {
    const std::shared_ptr<InputSourceManager> sources = environment_->inputSources;
    if (!sources)
        return;
    // Matched against the desktop's own layouts, in the process: the text never reaches a command.
    if (language && !isLanguageCode(*language))
        return;
    // A session that closes before the main queue gets to the block is not kept alive by it: the
    // layout still changes and only the answer is dropped.
    const std::weak_ptr<ClientSession> weak = client;
    runtime::MainQueue::async([weak, sources, language] {
        const InputSourceInfo source = language ? sources->selectLanguage(*language) : sources->toggleInputSource();
        if (auto client = weak.lock()) {
            // Encoding can throw, for instance on a name that is not valid UTF-8. The exception
            // must not escape into the main queue, so the browser then simply gets no answer.
            try {
                client->send(inputSourceChangedText(source));
            } catch (const nlohmann::json::exception&) {
            }
        }
    });
}

bool InputRouter::takePasteSlot(const char* duplicateLog) {
    const runtime::Clock::TimePoint now = clock_.now();
    {
        std::lock_guard guard(lock_);
        // The window runs from the last accepted paste, as a refused one leaves lastPasteTime_
        // alone: after a paste at 0 ms, one at 800 ms is refused and one at 900 ms passes.
        // pasteSeen_ lets the first paste through whatever the clock reads.
        if (!pasteSeen_ || now - lastPasteTime_ >= duplicatePasteWindow) {
            pasteSeen_ = true;
            lastPasteTime_ = now;
            return true;
        }
    }
    webLog.info("{}", duplicateLog);
    return false;
}

void InputRouter::startPasteKeystroke() {
    // Published before it starts: a spawn may run the body at once, which must not happen under the lock.
    runtime::Task task = runtime::Task::prepare();
    {
        std::lock_guard guard(lock_);
        paste_ = task;
    }
    // The task gets a weak reference, so a chord not yet begun does not keep the router alive.
    task.launch(executor_, std::bind_front(&InputRouter::runPasteKeystroke, weak_from_this()));
}

void InputRouter::stop() {
    runtime::Task paste;
    {
        std::lock_guard guard(lock_);
        // The task is copied under the lock and cancelled outside it. It is invalid when no paste
        // was ever started.
        paste = paste_;
    }
    if (paste.isValid())
        paste.cancel();
}

asio::awaitable<void> InputRouter::runPasteKeystroke(std::weak_ptr<InputRouter> weak, std::stop_token token) {
    const std::shared_ptr<InputRouter> self = weak.lock();
    // A missing accessibilityGranted counts as a refusal, and nothing is posted.
    if (!self || !self->environment_->accessibilityGranted || !self->environment_->accessibilityGranted())
        co_return;
    // The desktop's paste chord: Control+V, posted with the same pauses a hand would leave.
    const std::pair<std::uint16_t, bool> steps[] = {{BrowserInput::keyControl, true},
                                                    {BrowserInput::keyV, true},
                                                    {BrowserInput::keyV, false},
                                                    {BrowserInput::keyControl, false}};
    // Each pause follows the step with the same index: Control down, 30 ms, V down, 50 ms, V up,
    // 30 ms, Control up. The pauses add up to 110 ms, well inside the 850 ms paste window.
    const std::chrono::milliseconds pauses[] = {std::chrono::milliseconds(30), std::chrono::milliseconds(50),
                                                std::chrono::milliseconds(30), std::chrono::milliseconds(0)};
    for (std::size_t i = 0; i < 4; ++i) {
        KeyboardInputEvent event;
        event.hidUsage = steps[i].first;
        event.isDown = steps[i].second;
        // V carries the control modifier in its own event, in addition to the separate Control key
        // events around it.
        if (event.hidUsage == BrowserInput::keyV)
            event.modifiers.insert(KeyboardModifiers::control);
        co_await self->injector_->keyboard(event, std::nullopt);
        if (pauses[i].count() > 0)
            co_await self->clock_.sleep(pauses[i], token);
    }
}

} // namespace orvant
