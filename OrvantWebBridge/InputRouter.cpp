/*
 * Turns browser input into calls on one InputInjector. The message handlers read the fields they
 * need, drop a message that lacks a required one, build a Post and await inject(), which runs it
 * on the strand. Two paths differ: language() does its work on the main queue, and the paste chord
 * runs as a separate task that stop() can cancel. What a browser holds down is recorded in the
 * caller's BrowserInputState and comes back through release(). The mutex covers the view-only
 * flags and the paste state, while the strand keeps injector calls apart.
 */
#include "OrvantWebBridge/InputRouter.h"

#include "OrvantWebBridge/BrowserInput.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "platform/runtime/MainQueue.h"
#include "protocol/JSONText.h"

#include <cctype>
#include <fmt/format.h>

namespace orvant {

namespace {

// Measured from the last accepted paste. The duplicate message logged by keyboard() spells out
// 850ms, so the two change together.
constexpr std::chrono::milliseconds duplicatePasteWindow{850};
constexpr std::string_view accessibilityAlert =
    R"({"type":"permissionAlert","missing":"accessibility","message":"Управление заблокировано: X-сервер этого ПК не предоставляет ввод XTEST. Запустите X-сервер с расширением XTEST."})";

// A language code as the browser sends it ("ru", "en-US"); anything else names no layout.
bool isLanguageCode(const std::string& code) {
    // Sixteen characters leave room for a tag such as "zh-Hant-TW" (10) and bound what is handed
    // to the layout lookup.
    if (code.empty() || code.size() > 16)
        return false;
    for (const char c : code) {
        // The cast matters: isalpha is undefined for a negative char, which a byte of non-ASCII
        // UTF-8 text can be. "en-US" passes, while "en US" fails at the space.
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<InputRouter> InputRouter::create(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                                                 std::shared_ptr<SharedCapture> capture,
                                                 PointerInjected pointerInjected) {
    return std::shared_ptr<InputRouter>(
        new InputRouter(std::move(environment), std::move(executor), std::move(capture), std::move(pointerInjected)));
}

// Members are initialised in the order the header declares them, not the order written here.
// environment_ has to stay ahead of clock_ and injector_, and executor_ ahead of strand_, because
// the later ones are built from the earlier ones. A missing makeInjector leaves injector_ null,
// which inject() and pointerLocation() handle.
InputRouter::InputRouter(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                         std::shared_ptr<SharedCapture> capture, PointerInjected pointerInjected)
    : environment_(std::move(environment))
    , executor_(std::move(executor))
    , clock_(*environment_->clock)
    , capture_(std::move(capture))
    , pointerInjected_(std::move(pointerInjected))
    , injector_(environment_->makeInjector ? environment_->makeInjector() : nullptr)
    , strand_(runtime::makeStrand(executor_)) {}

// Stores the flag and nothing more. The input methods of this class do not read it, so a caller
// has to ask isViewOnly() before passing input on.
void InputRouter::setViewOnly(const std::string& clientId, bool viewOnly) {
    std::lock_guard guard(lock_);
    viewOnly_[clientId] = viewOnly;
}

bool InputRouter::isViewOnly(const std::string& clientId) const {
    std::lock_guard guard(lock_);
    auto found = viewOnly_.find(clientId);
    // A client without an entry counts as allowed to control, so forget() also lifts a view-only
    // setting.
    return found != viewOnly_.end() && found->second;
}

void InputRouter::forget(const std::string& clientId) {
    std::lock_guard guard(lock_);
    viewOnly_.erase(clientId);
}

asio::awaitable<std::optional<input::ScreenPoint>> InputRouter::pointerLocation() {
    // Read on the strand, as every call on the injector is.
    InputInjector* injector = injector_.get();
    // The function type is spelled out so that both branches give an optional point; without an
    // injector the answer is empty rather than an error.
    std::function<std::optional<input::ScreenPoint>()> where = [injector]() -> std::optional<input::ScreenPoint> {
        return injector ? injector->pointerLocation() : std::nullopt;
    };
    co_return co_await runtime::onStrand(strand_, std::move(where));
}

std::string InputRouter::inputSourceChangedText(const InputSourceInfo& source) {
    nlohmann::ordered_json message{
        {"type", "inputSourceChanged"}, {"language", source.shortName}, {"name", source.displayName}};
    return jsonText(message);
}

// Turns an exception into text, so callers get an empty optional for success and a message for
// failure. The Post is moved into the work item and owns its captures, so it does not depend on
// the caller's locals while it waits its turn on the strand.
asio::awaitable<std::optional<std::string>> InputRouter::inject(Post post) {
    InputInjector* injector = injector_.get();
    std::function<std::optional<std::string>()> work = [injector, post = std::move(post)]() -> std::optional<std::string> {
        // pointer() looks for the word "Accessibility" in this text to decide on the browser's
        // alert. Rewording it here without changing that search would silence the alert.
        if (!injector)
            return std::string("Accessibility permission is not granted");
        try {
            post(*injector);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    co_return co_await runtime::onStrand(strand_, std::move(work));
}

// Both references are used inside the coroutine, and run again after the injection, so the caller
// keeps them alive until it finishes. The target is the shared capture's display, then the main
// display, then 0 when there is no display service.
asio::awaitable<void> InputRouter::pointer(BrowserInputState& run, const BrowserMessage& message) {
    std::optional<std::uint32_t> displayID;
    if (const std::shared_ptr<ProvisionedDisplay> display = capture_->display())
        displayID = display->displayID();
    const std::shared_ptr<CapturePipeline> pipeline = capture_->pipeline();
    if (!displayID)
        displayID = environment_->displays ? environment_->displays->displays.mainDisplay().displayID : 0;
    if (pipeline)
        pipeline->markPointerActivity();
    const std::optional<std::string> kind = message.string("kind");
    const std::optional<double> x = message.number("x");
    const std::optional<double> y = message.number("y");
    // Positions are fractions of the display, with both edges included: 0 and 1 pass, 1.01 is
    // dropped. A dropped message changes neither the count nor the held state.
    if (!kind || !x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1)
        co_return;
    const std::string button = message.string("button").value_or("primary");
    ++run.pointerCount;
    // The casts cut off the fraction, so x = 0.759 is shown as 75%.
    run.lastPointerSummary = fmt::format("{} ({}%, {}%) btn={}", *kind, static_cast<int>(*x * 100),
                                         static_cast<int>(*y * 100), button);
    const PointerInputEvent event = BrowserInput::pointerEvent(*kind, *x, *y, button);
    // Recorded ahead of the injection, with the display it was aimed at, so release() can later
    // send the button event to that same display.
    run.held.pointer(event, *displayID);
    const std::uint32_t target = *displayID;
    Post post = [event, target](InputInjector& injector) {
        injector.inject(event, target);
    };
    const std::optional<std::string> error = co_await inject(std::move(post));
    if (!error) {
        pointerInjected_();
        co_return;
    }
    webLog.error("injector.inject failed: {}", *error);
    run.lastInjectionError = *error;
    // The alert goes out at most once per BrowserInputState, since a failing injector would
    // otherwise trigger it on each pointer move. Other errors are just logged and kept as the last
    // error.
    if (!run.permissionAlertSent && error->find("Accessibility") != std::string::npos) {
        run.permissionAlertSent = true;
        run.client->send(std::string(accessibilityAlert));
    }
}

asio::awaitable<void> InputRouter::scroll(const BrowserMessage& message) {
    const std::optional<double> deltaX = message.number("deltaX");
    const std::optional<double> deltaY = message.number("deltaY");
    if (!deltaX || !deltaY)
        co_return;
    const ScrollInputEvent event = BrowserInput::scrollEvent(*deltaX, *deltaY, message.boolean("precise").value_or(true));
    Post post = [event](InputInjector& injector) {
        injector.inject(event);
    };
    co_await inject(std::move(post));
}

// Keys go to the injector as they come, except the paste chord, which is replaced by the router's
// own Control+V sequence. As in pointer(), run has to outlive the coroutine because it is used
// after the injection.
asio::awaitable<void> InputRouter::keyboard(BrowserInputState& run, const BrowserMessage& message) {
    const std::optional<std::int64_t> hidUsage = message.integer("hidUsage", 0, 65535);
    const std::optional<bool> isDown = message.boolean("isDown");
    if (!hidUsage || !isDown)
        co_return;
    const auto usage = static_cast<std::uint16_t>(*hidUsage);
    const std::map<std::string, bool> modifiers = message.booleanMap("modifiers");
    // Both halves of the chord end here. Key-down may start a paste, key-up does nothing, and
    // neither enters the held state, so release() has no paste key to let go.
    if (BrowserInput::isPasteChord(usage, modifiers)) {
        if (*isDown && takePasteSlot("Ignoring duplicate Cmd+V key event within 850ms"))
            startPasteKeystroke();
        co_return;
    }
    const KeyboardInputEvent event =
        BrowserInput::keyboardEvent(usage, *isDown, modifiers, message.boolean("isRepeat").value_or(false));
    const std::optional<std::string> text = message.string("text");
    run.held.key(usage, *isDown);
    Post post = [event, text](InputInjector& injector) {
        injector.inject(event, text);
    };
    co_await inject(std::move(post));
    // Asked after the injection has finished, so the reported layout is read once the key-down has
    // been handed over.
    if (usage == BrowserInput::keyFunction && *isDown && environment_->inputSources)
        run.client->send(inputSourceChangedText(environment_->inputSources->currentSource()));
}

// The whole text is one Post, so no other injection on the strand can land between two of its
// characters.
asio::awaitable<void> InputRouter::typeText(const std::string& text) {
    std::vector<BrowserInput::TypedKey> keys = BrowserInput::typedKeys(text);
    Post post = [keys = std::move(keys)](InputInjector& injector) {
        for (const BrowserInput::TypedKey& key : keys) {
            KeyboardInputEvent event;
            event.hidUsage = key.hidUsage;
            const std::optional<std::string> characters =
                key.text.empty() ? std::nullopt : std::optional<std::string>(key.text);
            // The try sits inside the loop so that one failing key costs just that key. Around the
            // loop it would drop the rest of the text.
            try {
                event.isDown = true;
                injector.inject(event, characters);
                event.isDown = false;
                injector.inject(event, std::nullopt);
            } catch (const std::exception&) {
                // A character that cannot be typed is left out.
            }
        }
    };
    co_await inject(std::move(post));
}

// An empty optional toggles the layout, and a code selects one. The work is queued and this
// returns at once; the client hears the resulting source later. Holding the session weakly means a
// queued switch does not keep a closed session alive.
void InputRouter::language(const std::shared_ptr<ClientSession>& client, std::optional<std::string> language) {
    const std::shared_ptr<InputSourceManager> sources = environment_->inputSources;
    if (!sources)
        return;
    // Matched against the desktop's own layouts, in the process: the text never reaches a command.
    if (language && !isLanguageCode(*language))
        return;
    const std::weak_ptr<ClientSession> weak = client;
    runtime::MainQueue::async([weak, sources, language] {
        const InputSourceInfo source = language ? sources->selectLanguage(*language) : sources->toggleInputSource();
        if (auto client = weak.lock()) {
            try {
                client->send(inputSourceChangedText(source));
            } catch (const nlohmann::json::exception&) {
            }
        }
    });
}

// Lets go of keys first, then buttons at the last known position. The held state is copied into
// the Post, so later changes to the session's own copy do not affect the release.
asio::awaitable<void> InputRouter::release(const HeldInput& heldNow, bool lastSession) {
    const HeldInput held = heldNow;
    Post release = [held, lastSession](InputInjector& injector) {
        for (const std::uint16_t key : held.keys()) {
            KeyboardInputEvent event;
            event.hidUsage = key;
            event.isDown = false;
            // Caught per key, and below per button, so a failure does not leave the remaining ones
            // pressed.
            try {
                injector.inject(event, std::nullopt);
            } catch (const std::exception&) {
            }
        }
        for (const PointerButton button : held.buttons()) {
            PointerInputEvent event = held.lastPosition();
            event.button = button;
            try {
                injector.inject(event, held.displayID());
            } catch (const std::exception&) {
            }
        }
        // The injector is shared by the browsers, so a full release while others are connected
        // would also let go of what they hold.
        if (lastSession)
            injector.releaseAll();
    };
    co_await inject(std::move(release));
}

// One slot serves the whole router, not one per browser. A refused call leaves the time alone:
// with a paste at 0 ms, a call at 500 is refused and one at 900 is accepted, since 900 - 0 is past
// the window.
bool InputRouter::takePasteSlot(const char* duplicateLog) {
    const runtime::Clock::TimePoint now = clock_.now();
    {
        std::lock_guard guard(lock_);
        // pasteSeen_ lets the first paste through whatever the clock reads, as lastPasteTime_
        // means nothing until then.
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
    // Bound to a weak pointer, so the stored task does not keep the router alive.
    task.launch(executor_, std::bind_front(&InputRouter::runPasteKeystroke, weak_from_this()));
}

// Copies the handle under the lock and cancels outside it, so whatever cancellation sets off is
// free to take lock_. It does not wait for the chord to end.
void InputRouter::stop() {
    runtime::Task paste;
    {
        std::lock_guard guard(lock_);
        paste = paste_;
    }
    if (paste.isValid())
        paste.cancel();
}

asio::awaitable<void> InputRouter::runPasteKeystroke(std::weak_ptr<InputRouter> weak, std::stop_token token) {
    const std::shared_ptr<InputRouter> self = weak.lock();
    // A missing permission callback counts as not granted, and the chord is then skipped without
    // an error.
    if (!self || !self->environment_->accessibilityGranted || !self->environment_->accessibilityGranted())
        co_return;
    // The desktop's paste chord: Control+V, posted with the same pauses a hand would leave.
    const std::pair<std::uint16_t, bool> steps[] = {{BrowserInput::keyControl, true},
                                                    {BrowserInput::keyV, true},
                                                    {BrowserInput::keyV, false},
                                                    {BrowserInput::keyControl, false}};
    // pauses[i] follows steps[i]: 30 ms after Control goes down, 50 with V held, 30 before Control
    // comes up, 110 in all. The final 0 skips the sleep.
    const std::chrono::milliseconds pauses[] = {std::chrono::milliseconds(30), std::chrono::milliseconds(50),
                                                std::chrono::milliseconds(30), std::chrono::milliseconds(0)};
    for (std::size_t i = 0; i < 4; ++i) {
        KeyboardInputEvent event;
        event.hidUsage = steps[i].first;
        event.isDown = steps[i].second;
        // The V events carry the control modifier themselves, besides the separate Control key
        // events around them.
        if (event.hidUsage == BrowserInput::keyV)
            event.modifiers.insert(KeyboardModifiers::control);
        Post post = [event](InputInjector& injector) {
            injector.inject(event, std::nullopt);
        };
        co_await self->inject(std::move(post));
        if (pauses[i].count() > 0)
            co_await self->clock_.sleep(pauses[i], token);
    }
}

} // namespace orvant
