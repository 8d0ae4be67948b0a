#pragma once

#include "platform/runtime/Task.h"
#include "web-bridge/sessions/BrowserMessage.h"
#include "web-bridge/sessions/ClientSession.h"
#include "web-bridge/sessions/InjectorSink.h"
#include "web-bridge/sessions/InputFilters.h"
#include "web-bridge/sessions/WebSessionEnvironment.h"
#include "web-bridge/shared-capture/SharedCapture.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// One browser's input: its chain in front of the injector, and the figures its diagnostics report. Only
// touched by its session's loop.
struct BrowserInputState {
    std::shared_ptr<ClientSession> client;
    InputChain chain;
    bool permissionAlertSent = false;
    std::int64_t pointerCount = 0;
    std::string lastPointerSummary = "none";
    std::string lastInjectionError = "none";
};

// Every browser's pointer, keys, scrolls, typed text, layout switches and paste chords on their way to the
// one injector of the desktop. Each session's events pass its own chain (view-only filter, then held-input
// tracker) built here; the paste chord, shared by all sessions, goes to the injector directly.
class InputRouter : public std::enable_shared_from_this<InputRouter> {
public:
    // After a pointer event reached the desktop.
    using PointerInjected = std::function<void()>;

    static std::shared_ptr<InputRouter> create(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                                               std::shared_ptr<SharedCapture> capture,
                                               PointerInjected pointerInjected);

    static std::string inputSourceChangedText(const InputSourceInfo& source);

    // A new session's chain, ending at the desktop's injector.
    InputChain chain() const;

    asio::awaitable<void> pointer(BrowserInputState& state, const BrowserMessage& message);
    asio::awaitable<void> scroll(BrowserInputState& state, const BrowserMessage& message);
    asio::awaitable<void> keyboard(BrowserInputState& state, const BrowserMessage& message);
    asio::awaitable<void> typeText(BrowserInputState& state, const std::string& text);
    void language(const std::shared_ptr<ClientSession>& client, std::optional<std::string> language);
    // The paste chord, at most once within 850 ms of the last paste.
    bool takePasteSlot(const char* duplicateLog);
    void startPasteKeystroke();
    asio::awaitable<std::optional<input::ScreenPoint>> pointerLocation();
    // Ends a paste chord under way: nothing the router started outlives the host's stop.
    void stop();

private:
    InputRouter(std::shared_ptr<const WebSessionEnvironment> environment, runtime::Executor executor,
                std::shared_ptr<SharedCapture> capture, PointerInjected pointerInjected);
    static asio::awaitable<void> runPasteKeystroke(std::weak_ptr<InputRouter> weak, std::stop_token token);

    const std::shared_ptr<const WebSessionEnvironment> environment_;
    const runtime::Executor executor_;
    runtime::Clock& clock_;
    const std::shared_ptr<SharedCapture> capture_;
    const PointerInjected pointerInjected_;
    const std::shared_ptr<InjectorSink> injector_;

    mutable std::mutex lock_; // guards the fields below
    runtime::Clock::TimePoint lastPasteTime_;
    bool pasteSeen_ = false;
    runtime::Task paste_;
};

} // namespace orvant
