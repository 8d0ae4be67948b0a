/*
 * Passes a pipeline's encoded video and audio on to the connected browsers. attach binds one
 * instance to one pipeline, offer and generation, and results from a pipeline that is no longer
 * current are dropped. Each video unit is framed once and then offered to each client, where a
 * client that falls behind loses frames until the next key frame. Capture failures leave this path
 * as a restart request, and idle clients are purged after the round.
 */
#include "web-bridge/shared-capture/MediaFanOut.h"

#include "input/InputGeometry.h"
#include "web-bridge/sessions/WebSessionLog.h"

#include <cmath>
#include <limits>

namespace orvant {

namespace {

constexpr double dropKeyFrameSpacingSeconds = 0.5;

// NaN marks a time that has no number, so callers must expect it.
double secondsOf(const MediaTime& time) {
    if (!time.isNumeric())
        return std::numeric_limits<double>::quiet_NaN();
    return *time.seconds();
}

} // namespace

void MediaFanOut::attach(std::weak_ptr<SharedCapture> capture, std::shared_ptr<WebTrafficTracker> traffic,
                         const runtime::Clock& clock, const std::shared_ptr<CapturePipeline>& pipeline,
                         const SessionOffer& offer, std::uint64_t generation) {
    // Both callbacks share this instance, which lives as long as either is set. They hold the
    // pipeline weakly, because the pipeline owns the callbacks and a strong pointer would form a
    // cycle that never frees it.
    const auto fanOut = std::make_shared<MediaFanOut>(capture, std::move(traffic), clock, offer, generation);
    const std::weak_ptr<CapturePipeline> weakPipeline = pipeline;
    pipeline->setOnResult([fanOut, weakPipeline](const CaptureResult& result) {
        // Both are locked for the length of the call, so neither can be destroyed while a result
        // is being handled.
        const auto owner = fanOut->capture_.lock();
        const auto source = weakPipeline.lock();
        if (owner && source)
            fanOut->result(*owner, source, result);
    });
    pipeline->setOnAudioChunk([fanOut, weakPipeline](const AudioChunk& chunk) {
        const auto owner = fanOut->capture_.lock();
        const auto source = weakPipeline.lock();
        if (owner && source)
            fanOut->audioChunk(*owner, source, chunk);
    });
}

MediaFanOut::MediaFanOut(std::weak_ptr<SharedCapture> capture, std::shared_ptr<WebTrafficTracker> traffic,
                         const runtime::Clock& clock, SessionOffer offer, std::uint64_t generation)
    : capture_(std::move(capture))
    , traffic_(std::move(traffic))
    , clock_(clock)
    , offer_(std::move(offer))
    , generation_(generation) {}

bool MediaFanOut::keyFrameDueAfterDrop(double now) {
    std::lock_guard guard(lock_);
    if (now - lastDropKeyFrameRequestUptime_ <= dropKeyFrameSpacingSeconds)
        return false;
    lastDropKeyFrameRequestUptime_ = now;
    return true;
}

void MediaFanOut::result(SharedCapture& capture, const std::shared_ptr<CapturePipeline>& pipeline,
                         const CaptureResult& result) {
    const std::uint64_t generation = generation_;
    const SessionOffer& offer = offer_;
    if (!capture.isCurrent(pipeline, generation)) {
        webLog.debug("Dropping access unit from stale capture generation {}", generation);
        return;
    }
    if (capture.isStopped())
        return;
    if (const auto* failure = std::get_if<CaptureFailure>(&result)) {
        // Asked again because the pipeline may have been replaced since the check above. The
        // generation and pipeline go along, so the restart can still discard the report if that
        // happens later.
        if (capture.isCurrent(pipeline, generation)) {
            webLog.error("Capture pipeline error (gen {}): {}", generation, failure->description());
            capture.spawnRestart(generation, pipeline, false);
        } else {
            webLog.debug("Ignoring capture error from stale generation {}", generation);
        }
        return;
    }
    const auto* unit = &std::get<EncodedAccessUnit>(result);

    // Stays null when the unit brings no configuration or no frame can be built from it; the
    // picture is sent either way.
    std::shared_ptr<const Bytes> config;
    if (unit->codecConfiguration) {
        if (std::optional<Bytes> built = BrowserMediaFrames::configurationFrame(*unit->codecConfiguration, offer))
            config = std::make_shared<const Bytes>(std::move(*built));
    }
    const bool isKeyFrame = unit->isKeyFrame;
    const auto frame = std::make_shared<const Bytes>(BrowserMediaFrames::accessUnitFrame(
        isKeyFrame, ptsClock_.relativeMicros(secondsOf(unit->presentationTimeStamp)),
        BrowserMediaFrames::durationMicros(secondsOf(unit->duration), offer.framesPerSecond()),
        unit->codedChangedRects, unit->bytes));

    // A frame that isn't a key frame is passed as null. No audience means nothing is left to do
    // for this unit.
    const std::optional<ClientSessions> audience =
        capture.takeFrame(pipeline, generation, config, isKeyFrame ? frame : nullptr);
    if (!audience || audience->empty())
        return;
    const ClientSessions& clients = *audience;

    // Each client is judged and served outside the coordinator lock: sealing and handing frames to the
    // channels never holds up the other sessions. A client's own lock keeps its frames in order.
    const double now = uptimeSeconds(clock_);
    bool dropped = false;
    bool anyFrameSent = false;
    std::uint64_t bytesSent = 0;
    ClientSessions idle;
    for (const auto& client : clients) {
        // Goes out before the picture, since a decoder needs the configuration first, and also to
        // clients that are waiting for a key frame.
        if (config) {
            if (client->takeConfigTrace(generation))
                webLog.info("[FrameCorr:HostCoordinator] CONFIG enqueued: channel={} gen={} len={}", client->id(),
                            generation, config->size());
            bytesSent += client->enqueue(*config, generation);
        }
        if (isKeyFrame) {
            // A key frame decodes without earlier ones, so it ends the wait, and it is sent even
            // when the channel has many sends in flight.
            client->setWaitingForKeyFrame(false);
            if (client->takeKeyFrameTrace(generation))
                webLog.info("[FrameCorr:HostCoordinator] IDR enqueued: channel={} gen={} ptsMicros={} fp={} len={}",
                            client->id(), generation, BrowserMediaFrames::accessUnitPtsMicros(*frame),
                            ClientSession::frameFingerprint(*frame), frame->size());
        } else if (client->waitingForKeyFrame()) {
            // Frames in between build on ones this client has missed, so it gets none of them even
            // if its channel has drained.
            dropped = true;
            continue;
        } else if (client->channel()->currentInFlightSends() >= maximumInFlightSends) {
            // Skipping one frame breaks the chain for those after it, so the client is marked as
            // waiting from here on.
            client->setWaitingForKeyFrame(true);
            dropped = true;
            continue;
        }
        // Only clients about to receive the picture get this far; those skipped above are tested
        // at the next key frame at the latest. They are collected so that the list isn't changed
        // while it is walked.
        if (now - client->lastActivityUptime() > idleTimeoutSeconds) {
            idle.push_back(client);
            continue;
        }
        const std::uint64_t sent = client->enqueue(*frame, generation);
        bytesSent += sent;
        // An enqueue may send nothing, so a frame counts as sent only if bytes went out.
        anyFrameSent = anyFrameSent || sent > 0;
    }
    // What reached the channels, not what the clients skipped.
    if (bytesSent > 0)
        traffic_->record(bytesSent, anyFrameSent);

    if (!idle.empty())
        capture.purge(idle);
    // The order of the operands matters: the spacing is used up only if a client really missed a
    // frame.
    const bool requestKeyFrame = dropped && keyFrameDueAfterDrop(now);
    for (const auto& client : idle) {
        webLog.error("Purging idle/zombie session: {}", client->id());
        client->channel()->close("timeout");
    }
    if (requestKeyFrame && pipeline->isAlive())
        pipeline->requestKeyFrame(true);
}

// Audio has no waiting state: a client that misses a chunk simply continues with the next one it
// has room for.
void MediaFanOut::audioChunk(SharedCapture& capture, const std::shared_ptr<CapturePipeline>& pipeline,
                             const AudioChunk& chunk) {
    const Bytes frame = BrowserMediaFrames::audioFrame(chunk);
    // With both frames null, this call only checks that the pipeline is current and gets the
    // clients.
    const std::optional<ClientSessions> clients = capture.takeFrame(pipeline, generation_, nullptr, nullptr);
    if (!clients)
        return;
    const std::uint64_t generation = generation_;
    std::uint64_t bytesSent = 0;
    for (const auto& client : *clients) {
        // Like video, audio is left out rather than queued behind a client that falls behind.
        if (client->channel()->currentInFlightSends() >= maximumInFlightSends)
            continue;
        bytesSent += client->enqueue(frame, generation);
    }
    if (bytesSent > 0)
        traffic_->record(bytesSent, false);
}

} // namespace orvant
