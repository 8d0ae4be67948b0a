#pragma once

#include "platform/runtime/Task.h"
#include "web-bridge/sessions/ClientSession.h"
#include "web-bridge/sessions/WebSessionEnvironment.h"
#include "web-bridge/shared-capture/CaptureGeometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace orvant {

class MediaFanOut;

// The one capture every browser shares and the clients admitted to it: its start, admission, restart and
// delayed stop. It owns the pipeline and the display.
//
// Its lock guards the capture and its audience together, so that a client is admitted either before a
// frame (and gets it) or after it (and gets the cached copy), never both; it is held only for short steps
// that never wait, never seal and never send a media frame. A client's own lock comes after it. Starts and
// restarts are single-flight: each carries its identity and the operation epoch it began in, and gives up
// once either changed; every installed capture carries a generation, by which late frames and errors of
// an earlier one are ignored.
class SharedCapture : public std::enable_shared_from_this<SharedCapture> {
public:
    struct StartedCapture {
        std::shared_ptr<ProvisionedDisplay> display;
        std::shared_ptr<CapturePipeline> pipeline;
        SessionOffer offer;
    };
    // Stands in for the capture start's own steps (provisioning, negotiation, the pipeline).
    using SourceStarter = std::function<asio::awaitable<StartedCapture>(CaptureRequest request)>;
    struct Run {
        std::shared_ptr<CapturePipeline> pipeline;
        SessionOffer offer;
    };
    enum class AdmissionOutcome { alreadyAdmitted, admitted, captureNotCurrent };
    // A capture no longer the current one, to be stopped.
    struct Detached {
        std::shared_ptr<CapturePipeline> pipeline;
        std::shared_ptr<ProvisionedDisplay> display;
        void stopSync() const;
    };
    // What the monitors read in one step: how many clients are admitted and whether any is encrypted;
    // nothing once stopped.
    struct Audience {
        int clients = 0;
        bool encrypted = false;
        bool stopped = false;
    };
    // What a frame of capture `generation` may reach: none when the capture is no longer the current one.
    struct FrameAudience {
        ClientSessions clients;
    };

    struct Dependencies {
        std::shared_ptr<const WebSessionEnvironment> environment;
        runtime::Executor executor;
        bool allowPhysicalFallback = false;
        std::function<bool()> isScreenLocked;
        SourceStarter sourceStarter;
        // What every installed capture's frames and audio go through.
        std::function<void(const std::shared_ptr<CapturePipeline>&, const SessionOffer&, std::uint64_t generation)>
            startStreaming;
    };

    static std::shared_ptr<SharedCapture> create(Dependencies dependencies);
    SharedCapture(const SharedCapture&) = delete;
    SharedCapture& operator=(const SharedCapture&) = delete;

    // The running capture, or one started for `request` (shared with any start in flight). Throws
    // CancellationError once stopped or superseded.
    asio::awaitable<Run> ensureStarted(CaptureRequest request, std::optional<std::uint64_t> expectedEpoch,
                                       std::stop_token token);
    AdmissionOutcome admit(const std::shared_ptr<CapturePipeline>& pipeline,
                           const std::shared_ptr<ClientSession>& client, const std::string& sessionReady);
    std::string sessionReadyPayload(const SessionOffer& offer, const std::shared_ptr<ProvisionedDisplay>& display) const;
    // "wake" and "keyframe": a key frame from a living capture (with the cached configuration first for a
    // "keyframe" of an admitted client), else a new start.
    void requestKeyFrameOrStart(const std::shared_ptr<ClientSession>& client, bool keyframe);
    // The key frame that makes good what a new key agreement left out, when `clientId` is admitted.
    void requestKeyFrameFor(const std::string& clientId);

    // A session leaves: whether it was admitted, and how many admitted ones remain.
    struct Removal {
        std::shared_ptr<ClientSession> removed;
        std::size_t remaining = 0;
        bool stopped = false;
    };
    Removal remove(const std::string& clientId);
    std::shared_ptr<ClientSession> admitted(const std::string& clientId) const;
    ClientSessions clients() const;
    Audience audience() const;
    std::size_t clientCount() const;

    // For the fan-out, under the lock: the clients of the current capture `generation` from `pipeline`,
    // with the configuration and key frame kept for those admitted later; none when it is not current.
    std::optional<ClientSessions> takeFrame(const std::shared_ptr<CapturePipeline>& pipeline, std::uint64_t generation,
                                            std::shared_ptr<const Bytes> config, std::shared_ptr<const Bytes> keyFrame);
    bool isCurrent(const std::shared_ptr<CapturePipeline>& pipeline, std::uint64_t generation) const;
    // Drops the idle clients that are still the admitted ones of their id.
    void purge(const ClientSessions& idle);

    std::shared_ptr<ProvisionedDisplay> display() const;
    std::shared_ptr<CapturePipeline> pipeline() const;
    std::optional<SessionOffer> offer() const;
    void setServerCursor(bool show);

    // Restarts (CaptureRestart.cpp).
    void spawnRestart(std::optional<std::uint64_t> failedGeneration, std::shared_ptr<CapturePipeline> failedPipeline,
                      bool forceContextChange);
    // A wake, or the session turning active: a key frame from a living capture, else a restart.
    void wakeCheck(bool sessionActive);
    // A screen unlock seen: a restart in the new console context when clients watch.
    void unlockCheck();
    // The metrics loop's poll of the screen's lock state: an unlock seen while clients watch schedules a
    // restart in the new console context.
    void pollScreenLock();
    // Stops everything in flight and the capture itself, for a start with new dimensions.
    asio::awaitable<void> stopForReconfiguration();

    // The capture stops after `delay` unless someone asks for it meanwhile.
    void scheduleDelayedStop(std::chrono::nanoseconds delay);
    void cancelPendingStop();
    // Ends every admission and takes the capture, for the caller to stop once it told the clients. New
    // requests are served afterwards.
    struct Disconnected {
        ClientSessions clients;
        Detached capture;
    };
    Disconnected disconnectAll();
    // A stop for good, in its three steps: nothing starts again and what was in flight is cancelled; the
    // admitted clients are let go (and returned); the capture itself is stopped.
    void halt();
    ClientSessions takeClients();
    void release();
    bool isStopped() const;

    std::uint64_t currentGeneration() const;
    CaptureRequest lastRequest() const;

private:
    // A capture start in flight, awaited by every request that joins it.
    struct Start {
        runtime::Task task;
        std::string id;
        std::shared_ptr<std::optional<Run>> result;
    };
    // What a stop takes under the lock: the start and the restart in flight, to be cancelled once the
    // lock is released, and the capture itself.
    struct Abandoned {
        std::optional<Start> start;
        std::optional<runtime::Task> restart;
        Detached detached;
        void cancelInFlight();
    };

    explicit SharedCapture(Dependencies dependencies);
    runtime::Task spawn(runtime::Task::Body body);

    static asio::awaitable<void> runStart(std::weak_ptr<SharedCapture> weak, std::string id, std::uint64_t epoch,
                                          CaptureRequest request, std::shared_ptr<std::optional<Run>> result,
                                          std::stop_token token);
    asio::awaitable<Run> teardownAndStart(std::string id, std::uint64_t epoch, CaptureRequest request,
                                          std::stop_token token);
    asio::awaitable<StartedCapture> startCapture(CaptureRequest request, std::stop_token token);
    asio::awaitable<StartedCapture> startDefaultCapture(CaptureRequest request, std::stop_token token);
    static asio::awaitable<void> stopDetached(Detached capture);
    static asio::awaitable<void> closeDisplay(std::shared_ptr<ProvisionedDisplay> display);
    static asio::awaitable<void> runDelayedStop(std::weak_ptr<SharedCapture> weak, std::chrono::nanoseconds delay,
                                                std::stop_token token);
    asio::awaitable<void> stopWhenUnwatched(std::stop_token token);
    static asio::awaitable<void> runRequestedStart(std::shared_ptr<SharedCapture> self, std::stop_token token);

    asio::awaitable<void> triggerSingleFlightRestart(std::optional<std::uint64_t> failedGeneration,
                                                     std::shared_ptr<CapturePipeline> failedPipeline,
                                                     bool forceContextChange, std::stop_token token = {});
    asio::awaitable<void> executeRestart(std::string id, std::uint64_t epoch, Detached resources,
                                         std::stop_token token);
    static asio::awaitable<void> runRestart(std::shared_ptr<SharedCapture> self, std::string id, std::uint64_t epoch,
                                            Detached resources, std::stop_token token);
    static asio::awaitable<void> restartTask(std::weak_ptr<SharedCapture> weak,
                                             std::optional<std::uint64_t> failedGeneration,
                                             std::shared_ptr<CapturePipeline> failedPipeline, bool forceContextChange,
                                             std::stop_token token);
    static asio::awaitable<void> runWakeCheck(std::weak_ptr<SharedCapture> weak, bool sessionActive,
                                              std::stop_token token);
    static asio::awaitable<void> runUnlockCheck(std::weak_ptr<SharedCapture> weak, std::stop_token token);
    // Notes whether the screen is locked now; true when it was locked and no longer is while clients
    // watch: their capture must be made again in the new console context.
    bool unlockedWithClients(bool locked);

    // Under lock_.
    bool startOwnedLocked(const std::string& id, std::uint64_t epoch, const std::stop_token& token) const;
    void clearStartLocked(const std::string& id);
    bool restartMayGoOnLocked(const std::string& id, std::uint64_t epoch) const;
    AdmissionOutcome admitLocked(const std::shared_ptr<CapturePipeline>& pipeline,
                                 const std::shared_ptr<ClientSession>& client, const std::string& sessionReady);
    Detached detachLocked();
    Abandoned abandonLocked();
    ClientSessions takeClientsLocked();

    const std::shared_ptr<const WebSessionEnvironment> environment_;
    const runtime::Executor executor_;
    runtime::Clock& clock_;
    const bool allowPhysicalFallback_;
    const std::function<bool()> isScreenLocked_;
    const SourceStarter sourceStarter_;
    const std::function<void(const std::shared_ptr<CapturePipeline>&, const SessionOffer&, std::uint64_t)>
        startStreaming_;

    mutable std::mutex lock_; // guards every field below
    std::shared_ptr<ProvisionedDisplay> display_;
    std::shared_ptr<CapturePipeline> pipeline_;
    std::optional<SessionOffer> offer_;
    std::map<std::string, std::shared_ptr<ClientSession>> clients_;
    std::shared_ptr<const Bytes> latestConfigPayload_;
    std::shared_ptr<const Bytes> latestKeyFramePayload_;
    bool showsServerCursor_ = false;
    CaptureRequest lastRequested_;
    bool isStopped_ = false;
    std::uint64_t operationEpoch_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<Start> inFlightStart_;
    std::optional<runtime::Task> inFlightRestart_;
    std::optional<std::string> inFlightRestartId_;
    std::optional<runtime::Task> pendingStop_;
    bool lastObservedScreenLocked_ = false;
};

} // namespace orvant
