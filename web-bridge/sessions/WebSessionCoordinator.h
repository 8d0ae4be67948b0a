#pragma once

#include "platform/runtime/Task.h"
#include "web-bridge/sessions/BrowserSession.h"
#include "web-bridge/sessions/ClipboardSync.h"
#include "web-bridge/sessions/CursorFollowing.h"
#include "web-bridge/sessions/InputRouter.h"
#include "web-bridge/sessions/TrafficMetrics.h"
#include "web-bridge/sessions/WebSessionCoordinating.h"
#include "web-bridge/sessions/WebSessionEnvironment.h"
#include "web-bridge/sessions/WebSessionLogin.h"
#include "web-bridge/shared-capture/DisplayResize.h"
#include "web-bridge/shared-capture/MediaFanOut.h"
#include "web-bridge/shared-capture/SharedCapture.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace orvant {

// Runs every browser session of the host, direct or relayed. It only wires the parts: the shared capture
// (SharedCapture, DisplayResize), the fan-out of its video and audio (MediaFanOut), one BrowserSession per
// channel, the input router, the clipboard sync, and the cursor and traffic figures that follow the
// admitted clients; it routes each channel to a session and ends them all when it stops.
class WebSessionCoordinator final : public WebSessionCoordinating,
                                    public power::HostEventObserver,
                                    public InputSourceObserver,
                                    public AutoLaunchObserver,
                                    public std::enable_shared_from_this<WebSessionCoordinator> {
public:
    using StartedCapture = SharedCapture::StartedCapture;
    using CaptureSourceStarter = SharedCapture::SourceStarter;

    static constexpr int maximumInFlightSends = MediaFanOut::maximumInFlightSends;

    static std::shared_ptr<WebSessionCoordinator>
    create(PasswordVerifier verifier, bool allowPhysicalFallback, ServerProbeMetadataProvider metadataProvider,
           std::function<bool()> isScreenLockedProvider, CaptureSourceStarter captureSourceStarter,
           WebSessionEnvironment environment);
    // What a web server facade builds its coordinator with.
    static WebSessionCoordinatorFactory factory(WebSessionEnvironment environment);

    ~WebSessionCoordinator() override;
    WebSessionCoordinator(const WebSessionCoordinator&) = delete;
    WebSessionCoordinator& operator=(const WebSessionCoordinator&) = delete;

    asio::awaitable<void> handle(std::shared_ptr<WebSocketChannel> channel) override;
    void stopSync() override;
    void disconnectAllClients(const std::string& reason) override;
    void setServerCursor(bool show) override;
    void notifyAutostartChanged() override;
    void updateVerifier(PasswordVerifier verifier) override;
    WebSessionProviders providers() const override;
    void setProviders(WebSessionProviders providers) override;

    static std::string_view currentVersion();
    static std::string_view currentBuildId();

    void hostEventOccurred(power::HostEvent event) override;
    void inputSourceDidChange(const InputSourceInfo& source) override;
    void autoLaunchDidChange() override;

    // For tests and the benchmark: how many clients are admitted, and the generation of the capture.
    std::size_t admittedClientCount() const;
    std::uint64_t currentSourceGeneration() const;
    CaptureRequest lastCaptureRequest() const;

private:
    WebSessionCoordinator(PasswordVerifier verifier, bool allowPhysicalFallback,
                          ServerProbeMetadataProvider metadataProvider, std::function<bool()> isScreenLockedProvider,
                          CaptureSourceStarter captureSourceStarter, WebSessionEnvironment environment);
    void start();
    runtime::Task spawn(runtime::Task::Body body);
    void broadcast(const std::string& text);
    BrowserSessionParts sessionParts();
    int channelEnded(const std::string& clientId);

    // The three monitors: the clipboard's, the cursor's and the traffic figures'. Each round waits
    // `period` and then runs `round` on the coordinator with what the shared capture's audience is,
    // until the coordinator is gone or stopped or the loop is cancelled.
    using MonitorRound = asio::awaitable<void> (WebSessionCoordinator::*)(const SharedCapture::Audience& audience);
    static asio::awaitable<void> runMonitor(std::weak_ptr<WebSessionCoordinator> weak, runtime::Clock* clock,
                                            std::chrono::nanoseconds period, MonitorRound round,
                                            std::stop_token token);
    asio::awaitable<void> clipboardRound(const SharedCapture::Audience& audience);
    asio::awaitable<void> cursorRound(const SharedCapture::Audience& audience);
    asio::awaitable<void> metricsRound(const SharedCapture::Audience& audience);

    const std::shared_ptr<const WebSessionEnvironment> environment_;
    const runtime::Executor executor_;
    runtime::Clock& clock_;
    TrafficMetrics metrics_;
    std::shared_ptr<SharedCapture> capture_;
    std::shared_ptr<DisplayResize> resize_;
    std::shared_ptr<CursorFollowing> cursor_;
    std::shared_ptr<InputRouter> input_;
    std::shared_ptr<ClipboardSync> clipboard_;
    std::shared_ptr<WebSessionLogin> login_;

    const std::shared_ptr<InstalledProviders> providers_ = std::make_shared<InstalledProviders>();

    // The background tasks, touched only by start() and stopSync().
    runtime::Task pasteboardMonitorTask_;
    runtime::Task metricsTimerTask_;
    runtime::Task cursorMonitorTask_;
    std::atomic<bool> observersRegistered_{false};

    mutable std::mutex channelsLock_; // guards the fields below
    bool isStopped_ = false;
    // Every session's channel, admitted or not, so that a stop closes them all.
    std::map<std::string, std::weak_ptr<WebSocketChannel>> liveChannels_;
};

} // namespace orvant
