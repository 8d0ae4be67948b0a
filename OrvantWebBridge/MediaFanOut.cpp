/*
 * Takes encoded video and audio from the shared capture pipeline and hands it to the connected
 * clients. The pipeline's callbacks carry the generation they were installed with, and a unit
 * whose generation or pipeline is no longer current is dropped. Under the coordinator lock the
 * handlers check this, refresh the cached configuration and key frame, and copy the client list;
 * sending happens after the lock is released. A client that falls behind loses video until the
 * next key frame, and a capture error leads to a restart.
 */
#include "OrvantInput/InputGeometry.h"
#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"

#include <cmath>
#include <limits>

namespace orvant {

namespace {

// Shared by the whole coordinator, so several slow clients together cause one key frame request
// per interval and not one each.
constexpr double dropKeyFrameSpacingSeconds = 0.5;

double secondsOf(const MediaTime& time) {
    if (!time.isNumeric())
        return std::numeric_limits<double>::quiet_NaN();
    return *time.seconds();
}

} // namespace

// Called with the coordinator lock held while a capture is being installed, so nothing here may
// take lock_. The callbacks hold the pipeline weakly because the pipeline stores them; a strong
// pointer would form a cycle. The timestamp clock is created per call, so a new capture does not
// inherit the timeline of the one before.
void WebSessionCoordinator::startBroadcastStreaming(const std::shared_ptr<CapturePipeline>& pipeline,
                                                    const SessionOffer& offer, std::uint64_t generation) {
    const std::weak_ptr<WebSessionCoordinator> weak = weak_from_this();
    const std::weak_ptr<CapturePipeline> weakPipeline = pipeline;
    auto clock = std::make_shared<PtsClock>();
    pipeline->setOnAccessUnit([weak, weakPipeline, offer, generation, clock](const EncodedAccessUnit* unit,
                                                                             std::exception_ptr error) {
        const auto self = weak.lock();
        const auto source = weakPipeline.lock();
        if (self && source)
            self->handleAccessUnit(source, offer, generation, *clock, unit, std::move(error));
    });
    pipeline->setOnAudioChunk([weak, weakPipeline, generation](const AudioChunk& chunk) {
        const auto self = weak.lock();
        const auto source = weakPipeline.lock();
        if (self && source)
            self->handleAudioChunk(source, generation, chunk);
    });
}

// Handles one result of the encoder. A set error or a null unit means the capture failed. The
// generation is checked again after each stretch without the lock, because the capture can be
// replaced in between.
void WebSessionCoordinator::handleAccessUnit(const std::shared_ptr<CapturePipeline>& pipeline,
                                             const SessionOffer& offer, std::uint64_t generation, PtsClock& clock,
                                             const EncodedAccessUnit* unit, std::exception_ptr error) {
    {
        std::lock_guard guard(lock_);
        if (generation != sourceGeneration_ || pipeline != sharedPipeline_) {
            webLog.debug("Dropping access unit from stale capture generation {}", generation);
            return;
        }
        if (isStopped_)
            return;
    }
    if (error || !unit) {
        std::string description = "unknown error";
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            description = failure.what();
        } catch (...) {
        }
        // Reading the error's text happened without the lock. Checking again keeps a late error of
        // an old pipeline from restarting the capture that took its place.
        bool current = false;
        {
            std::lock_guard guard(lock_);
            current = generation == sourceGeneration_ && pipeline == sharedPipeline_;
        }
        if (current) {
            webLog.error("Capture pipeline error (gen {}): {}", generation, description);
            spawnRestart(generation, pipeline, false);
        } else {
            webLog.debug("Ignoring capture error from stale generation {}", generation);
        }
        return;
    }

    std::shared_ptr<const Bytes> config;
    if (unit->codecConfiguration) {
        if (std::optional<Bytes> built = BrowserMediaFrames::configurationFrame(*unit->codecConfiguration, offer))
            config = std::make_shared<const Bytes>(std::move(*built));
    }
    const bool isKeyFrame = unit->isKeyFrame;
    // Built once, outside the lock, and shared: the cache and the client loop use the same
    // immutable bytes.
    const auto frame = std::make_shared<const Bytes>(BrowserMediaFrames::accessUnitFrame(
        isKeyFrame, clock.relativeMicros(secondsOf(unit->presentationTimeStamp)),
        BrowserMediaFrames::durationMicros(secondsOf(unit->duration), offer.framesPerSecond()), unit->bytes));

    Clients clients;
    {
        std::lock_guard guard(lock_);
        // Without this check a frame built during a switch could fill the cache with the old
        // stream's data, which admitLocked() would then send to new clients under the new
        // generation.
        if (generation != sourceGeneration_ || pipeline != sharedPipeline_ || !pipeline->isAlive() || isStopped_)
            return;
        if (config)
            latestConfigPayload_ = config;
        if (isKeyFrame)
            latestKeyFramePayload_ = frame;
        clients.reserve(activeSessions_.size());
        for (const auto& [id, client] : activeSessions_)
            clients.push_back(client);
    }
    if (clients.empty())
        return;

    // Each client is judged and served outside the coordinator lock: sealing and handing frames to the
    // channels never holds up the other sessions. A client's own lock keeps its frames in order.
    const double now = uptimeSeconds(clock_);
    bool dropped = false;
    bool anyFrameSent = false;
    std::uint64_t bytesSent = 0;
    Clients idle;
    for (const auto& client : clients) {
        // The configuration goes ahead of the frame and skips the waiting and in-flight tests,
        // because a client needs it to decode the key frame that follows.
        if (config) {
            if (client->takeConfigTrace(generation))
                webLog.info("[FrameCorr:HostCoordinator] CONFIG enqueued: channel={} gen={} len={}", client->id(),
                            generation, config->size());
            bytesSent += client->enqueue(*config, generation);
        }
        // A key frame stands on its own, so it ends a client's wait and is not held to the
        // in-flight limit.
        if (isKeyFrame) {
            client->setWaitingForKeyFrame(false);
            if (client->takeKeyFrameTrace(generation))
                webLog.info("[FrameCorr:HostCoordinator] IDR enqueued: channel={} gen={} ptsMicros={} fp={} len={}",
                            client->id(), generation, BrowserMediaFrames::accessUnitPtsMicros(*frame),
                            ClientSession::frameFingerprint(*frame), frame->size());
        } else if (client->waitingForKeyFrame()) {
            dropped = true;
            continue;
        } else if (client->channel()->currentInFlightSends() >= maximumInFlightSends) {
            // Later delta frames build on the one left out, so the client has to skip them too. If
            // frame 10 is dropped, 11 and 12 are skipped even when the channel has drained, and a
            // key frame at 13 resumes the picture.
            client->setWaitingForKeyFrame(true);
            dropped = true;
            continue;
        }
        if (now - client->lastActivityUptime() > idleTimeoutSeconds) {
            idle.push_back(client);
            continue;
        }
        // A result of 0 bytes does not count as a frame sent in the traffic figures.
        const std::uint64_t sent = client->enqueue(*frame, generation);
        bytesSent += sent;
        anyFrameSent = anyFrameSent || sent > 0;
    }
    // What reached the channels, not what the clients skipped.
    if (bytesSent > 0)
        trafficTracker_.record(bytesSent, anyFrameSent);

    bool requestKeyFrame = false;
    {
        std::lock_guard guard(lock_);
        for (const auto& client : idle) {
            auto found = activeSessions_.find(client->id());
            // The id alone is not enough: a client may have reconnected under the same id since
            // the list was copied, and the new session must stay.
            if (found != activeSessions_.end() && found->second == client)
                activeSessions_.erase(found);
        }
        // With drops at 10.0, 10.3 and 10.6 seconds, requests go out at 10.0 and 10.6, as 10.3
        // falls within the spacing.
        if (dropped && now - lastDropKeyFrameRequestUptime_ > dropKeyFrameSpacingSeconds) {
            lastDropKeyFrameRequestUptime_ = now;
            requestKeyFrame = true;
        }
    }
    for (const auto& client : idle) {
        webLog.error("Purging idle/zombie session: {}", client->id());
        client->channel()->close("timeout");
    }
    if (requestKeyFrame && pipeline->isAlive())
        pipeline->requestKeyFrame(true);
}

// Audio follows the same generation check and in-flight limit as video but ignores
// waitingForKeyFrame, so sound goes on while a client's picture waits.
void WebSessionCoordinator::handleAudioChunk(const std::shared_ptr<CapturePipeline>& pipeline,
                                             std::uint64_t generation, const AudioChunk& chunk) {
    const Bytes frame = BrowserMediaFrames::audioFrame(chunk);
    Clients clients;
    {
        std::lock_guard guard(lock_);
        if (generation != sourceGeneration_ || pipeline != sharedPipeline_ || !pipeline->isAlive() || isStopped_)
            return;
        for (const auto& [id, client] : activeSessions_)
            clients.push_back(client);
    }
    std::uint64_t bytesSent = 0;
    for (const auto& client : clients) {
        // Like video, audio is left out rather than queued behind a client that falls behind.
        if (client->channel()->currentInFlightSends() >= maximumInFlightSends)
            continue;
        bytesSent += client->enqueue(frame, generation);
    }
    // False because these bytes carry no video frame.
    if (bytesSent > 0)
        trafficTracker_.record(bytesSent, false);
}

} // namespace orvant
