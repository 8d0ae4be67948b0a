#pragma once

#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/BrowserMessage.h"
#include "OrvantWebBridge/CaptureGeometry.h"
#include "OrvantWebBridge/ClientSession.h"
#include "OrvantWebBridge/HeldInput.h"
#include "OrvantWebBridge/PastedImageFolder.h"
#include "OrvantWebBridge/WebSessionCoordinating.h"
#include "OrvantWebBridge/WebSessionEnvironment.h"
#include "OrvantWebBridge/WebTrafficTracker.h"
#include "platform/runtime/Task.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orvant {

// Runs every browser session of the host, direct or relayed: login and end-to-end encryption, the one
// capture all browsers share with its start, admission, restart, resize and delayed stop, the fan-out of
// video and audio, input, clipboard, cursor and the traffic figures.
//
// One lock guards the state the sessions share; it is held only for short steps that never wait, never
// seal and never send a media frame: the fan-out decides under it and sends after it. A client's own
// lock comes after it (ClientSession). Capture starts and restarts are single-flight: each carries its
// identity and the operation epoch it began in, and gives up once either changed; every installed capture
// carries a generation, by which late frames and errors of an earlier one are ignored.
class WebSessionCoordinator final : public WebSessionCoordinating,
                                    public power::HostEventObserver,
                                    public InputSourceObserver,
                                    public AutoLaunchObserver,
                                    public std::enable_shared_from_this<WebSessionCoordinator> {
public:
    struct StartedCapture {
        std::shared_ptr<ProvisionedDisplay> display;
        std::shared_ptr<CapturePipeline> pipeline;
        SessionOffer offer;
    };
    // Stands in for the capture start's own steps (provisioning, negotiation, the pipeline).
    using CaptureSourceStarter = std::function<asio::awaitable<StartedCapture>(CaptureRequest request)>;

    // Constants of the sessions.
    static constexpr std::chrono::seconds loginDeadline{30};
    static constexpr std::chrono::seconds captureGracePeriod{30};
    static constexpr int handshakesPerChannel = 3;
    static constexpr int maximumInFlightSends = 5;
    static constexpr double idleTimeoutSeconds = 35;
    static constexpr std::size_t debugReportLimit = 64 * 1024;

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
    asio::awaitable<void> stop();
    void disconnectAllClients(const std::string& reason) override;
    void setServerCursor(bool show) override;
    void notifyAutostartChanged() override;
    void updateVerifier(PasswordVerifier verifier) override;
    WebSessionProviders providers() const override;
    void setProviders(WebSessionProviders providers) override;
    // Called each time a capture restart is scheduled.
    void setOnCaptureRestartTriggered(std::function<void()> callback);

    static std::string_view currentVersion();
    static std::string_view currentBuildId();

    void hostEventOccurred(power::HostEvent event) override;
    void inputSourceDidChange(const InputSourceInfo& source) override;
    void autoLaunchDidChange() override;

    // The metrics loop's screen-lock poll, once a round.
    asio::awaitable<void> performScreenLockPollCheck();

    // For tests and the benchmark: how many clients are admitted, and the generation of the capture.
    std::size_t admittedClientCount() const;
    std::uint64_t currentSourceGeneration() const;
    CaptureRequest lastCaptureRequest() const;

private:
    using Clients = std::vector<std::shared_ptr<ClientSession>>;

    struct CaptureRun {
        std::shared_ptr<CapturePipeline> pipeline;
        SessionOffer offer;
    };
    // A capture start in flight, awaited by every request that joins it.
    struct CaptureStart {
        runtime::Task task;
        std::string id;
        std::shared_ptr<std::optional<CaptureRun>> result;
    };
    struct DetachedCapture {
        std::shared_ptr<CapturePipeline> pipeline;
        std::shared_ptr<ProvisionedDisplay> display;
    };
    enum class AdmissionOutcome { alreadyAdmitted, admitted, captureNotCurrent };

    // The state of one session's run, only touched by its loop.
    struct SessionRun {
        std::shared_ptr<ClientSession> client;
        std::shared_ptr<WebSocketChannel> channel;
        std::shared_ptr<std::atomic<bool>> authenticated = std::make_shared<std::atomic<bool>>(false);
        bool powerSessionStarted = false;
        bool permissionAlertSent = false;
        int handshakes = 0;
        std::int64_t pointerCount = 0;
        std::string lastPointerSummary = "none";
        std::string lastInjectionError = "none";
        std::optional<double> lastDebugReportUptime;
        HeldInput held;
        runtime::Task loginDeadline;
    };
    enum class Step { next, end };

    WebSessionCoordinator(PasswordVerifier verifier, bool allowPhysicalFallback,
                          ServerProbeMetadataProvider metadataProvider, std::function<bool()> isScreenLockedProvider,
                          CaptureSourceStarter captureSourceStarter, WebSessionEnvironment environment);
    void start();
    runtime::Task spawn(runtime::Task::Body body);
    void launch(const runtime::Task& task, runtime::Task::Body body);

    // Clients and broadcasts.
    Clients admittedClients() const;
    void broadcast(const std::string& text);
    void sendTo(const Clients& clients, const std::string& text);

    // Session loop (WebSessionLoop.cpp).
    asio::awaitable<void> runSession(std::shared_ptr<WebSocketChannel> channel);
    std::optional<BrowserMessage> parse(const WebSocketMessage& element, ClientSession& client);
    asio::awaitable<Step> dispatch(SessionRun& run, const BrowserMessage& message);
    asio::awaitable<Step> dispatchLoggedIn(SessionRun& run, const BrowserMessage& message);
    asio::awaitable<void> teardown(SessionRun& run);
    asio::awaitable<Step> handleCapabilities(SessionRun& run, const BrowserMessage& message);
    asio::awaitable<void> handleDebugReport(SessionRun& run, const std::string& report);
    void handleAuthRestart(SessionRun& run, const BrowserMessage& message);
    void handleCaptureAction(SessionRun& run, bool keyframe);
    bool isViewOnly(const std::string& clientId) const;
    void declareActivity();
    static asio::awaitable<void> resizeTask(std::weak_ptr<WebSessionCoordinator> weak, CaptureRequest request,
                                            std::stop_token token);
    static asio::awaitable<void> watchLoginDeadline(std::weak_ptr<WebSocketChannel> channel,
                                                    std::shared_ptr<std::atomic<bool>> authenticated,
                                                    runtime::Clock* clock, std::stop_token token);

    // Login and encryption (WebSessionLogin.cpp).
    asio::awaitable<Step> handleAuth(SessionRun& run, const BrowserMessage& message);
    asio::awaitable<void> handleClientHello(SessionRun& run, const BrowserMessage& message);
    WebLoginResult verifyPasswordDetailed(const std::string& credential);
    asio::awaitable<WebLoginResult> verifyOffThePool(std::string credential);
    std::string authResultSuccessText();

    // Shared capture (SharedCapture.cpp).
    asio::awaitable<CaptureRun> ensureCaptureStarted(CaptureRequest request,
                                                     std::optional<std::uint64_t> expectedEpoch,
                                                     std::stop_token token);
    static asio::awaitable<void> runCaptureStart(std::weak_ptr<WebSessionCoordinator> weak, std::string id,
                                                 std::uint64_t epoch, CaptureRequest request,
                                                 std::shared_ptr<std::optional<CaptureRun>> result,
                                                 std::stop_token token);
    asio::awaitable<CaptureRun> executeUnifiedTeardownAndStart(std::string id, std::uint64_t epoch,
                                                               CaptureRequest request, std::stop_token token);
    bool startOwnedLocked(const std::string& id, std::uint64_t epoch, const std::stop_token& token) const;
    void clearStartLocked(const std::string& id);
    asio::awaitable<StartedCapture> startCapture(CaptureRequest request, std::stop_token token);
    asio::awaitable<StartedCapture> startDefaultCapture(CaptureRequest request, std::stop_token token);
    AdmissionOutcome admitLocked(const std::shared_ptr<CapturePipeline>& pipeline,
                                 const std::shared_ptr<ClientSession>& client, const std::string& sessionReady);
    std::string makeSessionReadyPayload(const SessionOffer& offer, const std::shared_ptr<ProvisionedDisplay>& display);
    DetachedCapture detachCaptureLocked();
    // What a stop takes from the shared capture under the lock: the start and the restart in flight, to be
    // cancelled once the lock is released, and the capture itself.
    struct AbandonedCapture {
        std::optional<CaptureStart> start;
        std::optional<runtime::Task> restart;
        DetachedCapture detached;
        void cancelInFlight();
    };
    AbandonedCapture abandonCaptureLocked();
    static asio::awaitable<void> stopDetachedCapture(DetachedCapture capture);
    static asio::awaitable<void> closeDisplay(std::shared_ptr<ProvisionedDisplay> display);
    void scheduleDelayedStopSharedCapture(std::chrono::nanoseconds delay);
    static asio::awaitable<void> runDelayedStop(std::weak_ptr<WebSessionCoordinator> weak,
                                                std::chrono::nanoseconds delay, std::stop_token token);
    asio::awaitable<void> stopSharedCapture(std::stop_token token);
    void cancelPendingStop();

    // Media fan-out (MediaFanOut.cpp).
    void startBroadcastStreaming(const std::shared_ptr<CapturePipeline>& pipeline, const SessionOffer& offer,
                                 std::uint64_t generation);
    void handleAccessUnit(const std::shared_ptr<CapturePipeline>& pipeline, const SessionOffer& offer,
                          std::uint64_t generation, PtsClock& clock, const EncodedAccessUnit* unit,
                          std::exception_ptr error);
    void handleAudioChunk(const std::shared_ptr<CapturePipeline>& pipeline, std::uint64_t generation,
                          const AudioChunk& chunk);

    // Input (RemoteInput.cpp).
    static std::string inputSourceChangedText(const InputSourceInfo& source);
    asio::awaitable<void> handlePointer(SessionRun& run, const BrowserMessage& message);
    asio::awaitable<void> handleScroll(const BrowserMessage& message);
    asio::awaitable<void> handleKeyboard(SessionRun& run, const BrowserMessage& message);
    asio::awaitable<void> handleTypeText(const std::string& text);
    void handleLanguage(SessionRun& run, std::optional<std::string> language);
    asio::awaitable<std::optional<std::string>> inject(std::function<void(CGEventInputInjector&)> post);
    // Lets go of what the client still holds; everything when it was the last session.
    asio::awaitable<void> releaseHeldInput(SessionRun& run, bool lastSession);
    bool takePasteSlot(const char* duplicateLog);
    void startPasteKeystroke();
    static asio::awaitable<void> runPasteKeystroke(std::weak_ptr<WebSessionCoordinator> weak, std::stop_token token);

    // Restart (CaptureRestart.cpp).
    asio::awaitable<void> triggerSingleFlightRestart(std::optional<std::uint64_t> failedGeneration,
                                                     std::shared_ptr<CapturePipeline> failedPipeline,
                                                     bool forceContextChange, std::stop_token token = {});
    static asio::awaitable<void> runRestart(std::shared_ptr<WebSessionCoordinator> self, std::string id,
                                            std::uint64_t epoch, DetachedCapture resources, std::stop_token token);
    asio::awaitable<void> executeRestartSharedCapture(std::string id, std::uint64_t epoch, DetachedCapture resources,
                                                      std::stop_token token);
    bool restartMayGoOnLocked(const std::string& id, std::uint64_t epoch) const;
    asio::awaitable<void> stopCaptureForReconfiguration();
    void spawnRestart(std::optional<std::uint64_t> failedGeneration, std::shared_ptr<CapturePipeline> failedPipeline,
                      bool forceContextChange);
    void spawnCaptureStart();
    static asio::awaitable<void> restartTask(std::weak_ptr<WebSessionCoordinator> weak,
                                             std::optional<std::uint64_t> failedGeneration,
                                             std::shared_ptr<CapturePipeline> failedPipeline, bool forceContextChange,
                                             std::stop_token token);
    static asio::awaitable<void> captureStartTask(std::shared_ptr<WebSessionCoordinator> self, std::stop_token token);
    static asio::awaitable<void> runWakeCheck(std::weak_ptr<WebSessionCoordinator> weak, bool sessionActive,
                                              std::stop_token token);
    static asio::awaitable<void> runUnlockCheck(std::weak_ptr<WebSessionCoordinator> weak, std::stop_token token);

    // Resize (DisplayResize.cpp).
    asio::awaitable<void> handleResize(CaptureRequest request);
    void schedulePendingResize();
    static asio::awaitable<void> runPendingResize(std::weak_ptr<WebSessionCoordinator> weak, runtime::Clock* clock,
                                                  std::chrono::nanoseconds wait, std::stop_token token);

    // One tick of a monitor or of the metrics loop: after `period`, the coordinator, how many sessions it
    // serves and whether any of them is encrypted, read at once; no coordinator once it is gone or stopped,
    // or the loop is cancelled.
    struct MonitorTick {
        std::shared_ptr<WebSessionCoordinator> self;
        int clients = 0;
        bool encrypted = false;
        bool watched() const { return clients > 0; }
    };
    static asio::awaitable<MonitorTick> nextMonitorTick(std::weak_ptr<WebSessionCoordinator> weak,
                                                        runtime::Clock* clock, std::chrono::nanoseconds period,
                                                        std::stop_token token);

    // Clipboard (ClipboardSync.cpp).
    static asio::awaitable<void> runPasteboardMonitor(std::weak_ptr<WebSessionCoordinator> weak,
                                                      runtime::Clock* clock, std::stop_token token);
    asio::awaitable<void> pollPasteboard();
    struct PasteboardContent {
        std::optional<std::string> text;
        std::optional<std::string> imageBase64;
    };
    struct PasteboardRead {
        std::optional<std::string> text;
        std::optional<Bytes> image;
    };
    PasteboardRead readPasteboardOnMain();
    asio::awaitable<PasteboardContent> previewContent(PasteboardRead read);
    asio::awaitable<PasteboardContent> fetchPasteboardContent();
    static std::string clipboardDataText(const PasteboardContent& content);
    asio::awaitable<void> writePasteboardText(std::string text);
    asio::awaitable<void> writePasteboardImage(Bytes png, bool skipWhenPresent);
    asio::awaitable<void> handleClipboardMessage(SessionRun& run, const BrowserMessage& message);

    // Cursor (CursorFollowing.cpp).
    static asio::awaitable<void> runCursorMonitor(std::weak_ptr<WebSessionCoordinator> weak, runtime::Clock* clock,
                                                  std::stop_token token);
    void broadcastCursorSnapshot(const CursorSnapshot& snapshot);

    // Metrics (TrafficMetrics.cpp).
    static asio::awaitable<void> runMetricsLoop(std::weak_ptr<WebSessionCoordinator> weak, runtime::Clock* clock,
                                                std::stop_token token);
    void unlockCheck();
    void wakeCheck(bool sessionActive);
    // Notes whether the screen is locked now; true when it was locked and no longer is while the coordinator
    // serves sessions: their capture must be made again in the new console context.
    bool screenUnlockedWithClients(bool locked);

    const WebSessionEnvironment environment_;
    const runtime::Executor executor_;
    runtime::Clock& clock_;
    const bool allowPhysicalFallback_;
    const ServerProbeMetadataProvider metadataProvider_;
    const std::function<bool()> isScreenLockedProvider_;
    const CaptureSourceStarter captureSourceStarter_;
    const std::unique_ptr<CGEventInputInjector> injector_;
    // Injection calls must not overlap: they all run here.
    const runtime::Strand inputStrand_;
    WebTrafficTracker trafficTracker_;
    PastedImageFolder pastedImages_;

    mutable std::mutex providersLock_; // guards the two fields below
    WebSessionProviders providers_;
    std::function<void()> onCaptureRestartTriggered_;

    // The background tasks, touched only by start() and stopSync().
    runtime::Task pasteboardMonitorTask_;
    runtime::Task metricsTimerTask_;
    runtime::Task cursorMonitorTask_;
    std::atomic<bool> observersRegistered_{false};

    // Main queue only: the pasteboard's change count last seen or written by the host.
    std::int64_t lastObservedChangeCount_ = -1;

    mutable std::mutex lock_; // the coordinator lock: guards every field below
    PasswordVerifier verifier_;
    std::shared_ptr<ProvisionedDisplay> sharedDisplay_;
    std::shared_ptr<CapturePipeline> sharedPipeline_;
    std::optional<SessionOffer> sharedOffer_;
    std::map<std::string, std::shared_ptr<ClientSession>> activeSessions_;
    std::shared_ptr<const Bytes> latestConfigPayload_;
    std::shared_ptr<const Bytes> latestKeyFramePayload_;
    bool showsServerCursor_ = false;
    std::map<std::string, bool> sessionIsViewOnly_;
    // Every session's channel, admitted or not, so that a stop closes them all.
    std::map<std::string, std::weak_ptr<WebSocketChannel>> liveChannels_;
    runtime::Clock::TimePoint lastPasteTime_;
    bool pasteSeen_ = false;
    double lastDropKeyFrameRequestUptime_ = 0;
    CaptureRequest lastRequested_;
    double lastResizeReconfigurationUptime_ = 0;
    std::optional<CaptureRequest> pendingResize_;
    bool pendingResizeTask_ = false;
    bool isStopped_ = false;
    std::uint64_t operationEpoch_ = 0;
    std::uint64_t sourceGeneration_ = 0;
    std::optional<CaptureStart> inFlightCaptureTask_;
    std::optional<runtime::Task> inFlightRestartTask_;
    std::optional<std::string> inFlightRestartTaskId_;
    std::optional<runtime::Task> pendingStopTask_;
    bool lastObservedScreenLocked_ = false;
};

} // namespace orvant
