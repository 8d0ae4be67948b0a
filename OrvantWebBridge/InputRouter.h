#pragma once

#include "OrvantWebBridge/BrowserMessage.h"
#include "OrvantWebBridge/ClientSession.h"
#include "OrvantWebBridge/HeldInput.h"
#include "OrvantWebBridge/SharedCapture.h"
#include "OrvantWebBridge/WebSessionEnvironment.h"
#include "platform/runtime/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// What one browser's input left behind: the keys and buttons it holds, and the figures its diagnostics
// report. Only touched by its session's loop.
struct BrowserInputState {
    std::shared_ptr<ClientSession> client;
    HeldInput held;
    bool permissionAlertSent = false;
    std::int64_t pointerCount = 0;
    std::string lastPointerSummary = "none";
    std::string lastInjectionError = "none";
};

// Every browser's pointer, keys, scrolls, typed text, layout switches and paste chords on their way to the
// one injector of the desktop: view-only browsers are held back, what each holds is tracked so it can be
// let go, and injection calls never overlap (they all run on one strand).
class InputRouter : public std::enable_shared_from_this<InputRouter> {
public:
    using Post = std::function<void(InputInjector&)>;
    // After a pointer event reached the desktop.
    using PointerInjected = std::function<void()>;

    static std::shared_ptr<InputRouter> create(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                                               std::shared_ptr<SharedCapture> capture,
                                               PointerInjected pointerInjected);

    static std::string inputSourceChangedText(const InputSourceInfo& source);

    void setViewOnly(const std::string& clientId, bool viewOnly);
    bool isViewOnly(const std::string& clientId) const;
    void forget(const std::string& clientId);

    asio::awaitable<void> pointer(BrowserInputState& state, const BrowserMessage& message);
    asio::awaitable<void> scroll(const BrowserMessage& message);
    asio::awaitable<void> keyboard(BrowserInputState& state, const BrowserMessage& message);
    asio::awaitable<void> typeText(const std::string& text);
    void language(const std::shared_ptr<ClientSession>& client, std::optional<std::string> language);
    // Lets go of what the browser still holds; everything when it was the last session.
    asio::awaitable<void> release(const HeldInput& held, bool lastSession);
    // The paste chord, at most once within 850 ms of the last paste.
    bool takePasteSlot(const char* duplicateLog);
    void startPasteKeystroke();
    asio::awaitable<std::optional<input::ScreenPoint>> pointerLocation();
    // Ends a paste chord under way: nothing the router started outlives the host's stop.
    void stop();

private:
    InputRouter(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                std::shared_ptr<SharedCapture> capture, PointerInjected pointerInjected);
    // Runs `post` on the injector, on the strand; the error's text when it threw or there is no injector.
    asio::awaitable<std::optional<std::string>> inject(Post post);
    static asio::awaitable<void> runPasteKeystroke(std::weak_ptr<InputRouter> weak, std::stop_token token);

    const std::shared_ptr<const WebSessionEnvironment> environment_;
    const runtime::Executor executor_;
    runtime::Clock& clock_;
    const std::shared_ptr<SharedCapture> capture_;
    const PointerInjected pointerInjected_;
    const std::unique_ptr<InputInjector> injector_;
    const runtime::Strand strand_;

    mutable std::mutex lock_; // guards the fields below
    std::map<std::string, bool> viewOnly_;
    runtime::Clock::TimePoint lastPasteTime_;
    bool pasteSeen_ = false;
    runtime::Task paste_;
};

} // namespace orvant
