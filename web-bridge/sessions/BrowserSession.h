#pragma once

#include "platform/runtime/Task.h"
#include "web-bridge/sessions/BrowserMessage.h"
#include "web-bridge/sessions/ClientSession.h"
#include "web-bridge/sessions/ClipboardSync.h"
#include "web-bridge/sessions/CursorFollowing.h"
#include "web-bridge/sessions/InputRouter.h"
#include "web-bridge/sessions/WebSessionCoordinating.h"
#include "web-bridge/sessions/WebSessionLogin.h"
#include "web-bridge/shared-capture/DisplayResize.h"
#include "web-bridge/shared-capture/SharedCapture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// What every browser session acts through, shared by all of them.
struct BrowserSessionParts {
    std::shared_ptr<const WebSessionEnvironment> environment;
    runtime::Executor executor;
    std::shared_ptr<SharedCapture> capture;
    std::shared_ptr<DisplayResize> resize;
    std::shared_ptr<InputRouter> input;
    std::shared_ptr<ClipboardSync> clipboard;
    std::shared_ptr<CursorFollowing> cursor;
    std::shared_ptr<WebSessionLogin> login;
    std::function<WebSessionProviders()> providers;
    // The coordinator's own: the server cursor shown for everyone.
    std::function<void(bool show)> setServerCursor;
    // The channel's session ended: how many channels, admitted or not, are still open.
    std::function<int(const std::string& clientId)> channelEnded;
};

// One browser's session on one channel, direct or relayed: its login deadline, its end-to-end encryption,
// its login, and its messages, each handed by a table from message type to handler to the part it belongs
// to. Everything of it is only touched by its own loop.
class BrowserSession {
public:
    static constexpr std::chrono::seconds loginDeadline{30};
    static constexpr std::chrono::seconds captureGracePeriod{30};
    static constexpr int handshakesPerChannel = 3;
    static constexpr std::size_t debugReportLimit = 64 * 1024;

    BrowserSession(std::shared_ptr<WebSocketChannel> channel, BrowserSessionParts parts);
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    const std::string& id() const { return client_->id(); }
    // Runs until the channel ends, then lets go of everything the session held.
    asio::awaitable<void> run();

private:
    enum class Step { next, end };
    using Handler = asio::awaitable<Step> (BrowserSession::*)(const BrowserMessage& message);
    // Who may send a message type: anyone (the handshake), only strangers (the login), or sessions that
    // logged in; input is refused for a view-only session; most count as the user's activity.
    enum class Access { anyone, strangers, loggedIn };
    struct Route {
        Handler handler;
        Access access = Access::loggedIn;
        bool input = false;
        bool activity = false;
    };
    static const std::map<std::string, Route, std::less<>>& routes();

    std::optional<BrowserMessage> parse(const WebSocketMessage& element);
    asio::awaitable<Step> dispatch(const BrowserMessage& message);
    asio::awaitable<void> teardown();
    void declareActivity();
    static asio::awaitable<void> watchLoginDeadline(std::weak_ptr<WebSocketChannel> channel,
                                                    std::shared_ptr<std::atomic<bool>> authenticated,
                                                    runtime::Clock* clock, std::stop_token token);

    // Login and encryption (BrowserSessionLogin.cpp).
    asio::awaitable<Step> handleAuth(const BrowserMessage& message);
    asio::awaitable<Step> handleClientHello(const BrowserMessage& message);

    // The capture.
    asio::awaitable<Step> handleCapabilities(const BrowserMessage& message);
    asio::awaitable<Step> handleWake(const BrowserMessage& message);
    asio::awaitable<Step> handleKeyFrame(const BrowserMessage& message);
    asio::awaitable<Step> handleResize(const BrowserMessage& message);
    asio::awaitable<Step> handleServerCursor(const BrowserMessage& message);

    // Input and clipboard.
    asio::awaitable<Step> handlePointer(const BrowserMessage& message);
    asio::awaitable<Step> handleScroll(const BrowserMessage& message);
    asio::awaitable<Step> handleKeyboard(const BrowserMessage& message);
    asio::awaitable<Step> handleTypeText(const BrowserMessage& message);
    asio::awaitable<Step> handleSwitchLanguage(const BrowserMessage& message);
    asio::awaitable<Step> handleSetLanguage(const BrowserMessage& message);
    asio::awaitable<Step> handleClipboard(const BrowserMessage& message);

    // The host.
    asio::awaitable<Step> handleDebugReport(const BrowserMessage& message);
    asio::awaitable<Step> handleAutostart(const BrowserMessage& message);
    asio::awaitable<Step> handleViewOnly(const BrowserMessage& message);
    asio::awaitable<Step> handleAuthRestart(const BrowserMessage& message);

    const BrowserSessionParts parts_;
    const WebSessionEnvironment& environment_;
    runtime::Clock& clock_;
    const std::shared_ptr<WebSocketChannel> channel_;
    const std::shared_ptr<ClientSession> client_;
    const std::shared_ptr<std::atomic<bool>> authenticated_ = std::make_shared<std::atomic<bool>>(false);
    bool powerSessionStarted_ = false;
    int handshakes_ = 0;
    std::optional<runtime::Clock::TimePoint> lastDebugReport_;
    BrowserInputState input_;
    runtime::Task loginDeadline_;
};

} // namespace orvant
