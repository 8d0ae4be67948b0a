#pragma once

#include "web-bridge/sessions/WebTrafficTracker.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/shared-capture/SharedCapture.h"

#include <memory>
#include <mutex>

namespace orvant {

// The video and audio of one installed capture, fanned out to the clients admitted to it: each client is
// judged and served outside the capture's lock, a client that falls behind skips deltas until the next key
// frame (and audio meanwhile), a silent one is purged, and a capture error asks for a restart. One per
// capture generation, held by the pipeline's handlers.
class MediaFanOut {
public:
    static constexpr int maximumInFlightSends = 5;
    static constexpr double idleTimeoutSeconds = 35;

    // Subscribes to `pipeline`, the capture `generation` of `capture`.
    static void attach(std::weak_ptr<SharedCapture> capture, std::shared_ptr<WebTrafficTracker> traffic,
                       const runtime::Clock& clock, const std::shared_ptr<CapturePipeline>& pipeline,
                       const SessionOffer& offer, std::uint64_t generation);

    MediaFanOut(std::weak_ptr<SharedCapture> capture, std::shared_ptr<WebTrafficTracker> traffic,
                const runtime::Clock& clock, SessionOffer offer, std::uint64_t generation);

    void result(SharedCapture& capture, const std::shared_ptr<CapturePipeline>& pipeline,
                const CaptureResult& result);
    void audioChunk(SharedCapture& capture, const std::shared_ptr<CapturePipeline>& pipeline, const AudioChunk& chunk);

private:
    // True when a key frame is due for the clients that skipped frames (at most one each half second).
    bool keyFrameDueAfterDrop(double now);

    const std::weak_ptr<SharedCapture> capture_;
    const std::shared_ptr<WebTrafficTracker> traffic_;
    const runtime::Clock& clock_;
    const SessionOffer offer_;
    const std::uint64_t generation_;
    PtsClock ptsClock_;

    std::mutex lock_; // guards the field below
    double lastDropKeyFrameRequestUptime_ = 0;
};

} // namespace orvant
