#pragma once

#include "platform/runtime/Runtime.h"
#include "protocol/SessionOffer.h"
#include "server-core/capture/AudioChunk.h"
#include "server-core/capture/CaptureResult.h"
#include "server-core/display/ProvisionedDisplay.h"

#include <functional>
#include <memory>

namespace orvant {

// What every viewer's session uses of a capture of one display: the capture pushes each result and each
// audio chunk to the one handler set for it, on its own threads, with no lock of its own held; a handler
// must not block (a consumer that reads at its own pace puts results into a CaptureResultQueue). Setting
// a handler replaces the previous one; none set, results are dropped. Every member may be called from any
// thread.
class CapturePipeline {
public:
    using ResultHandler = std::function<void(const CaptureResult& result)>;
    using AudioChunkHandler = std::function<void(const AudioChunk& chunk)>;

    virtual ~CapturePipeline() = default;

    // Starts capturing and encodes an initial frame; throws when the capture cannot start.
    virtual runtime::asio::awaitable<void> start() = 0;
    // Stops capture and encoding for good: the pipeline is not alive afterwards and lets its result
    // handler go. stopSync() finishes before it returns; both are harmless on a stopped pipeline.
    virtual runtime::asio::awaitable<void> stop() = 0;
    virtual void stopSync() = 0;
    virtual bool isAlive() const = 0;
    // Returns at once. Forced: also wakes a sleeping display. Unforced: ignored within 1.5 s of the last
    // key frame. The key frame is the last picture encoded again.
    virtual void requestKeyFrame(bool force) = 0;
    // A consumer lost a result: the next frame encoded is a key frame, unless one was within 1.5 s.
    virtual void keyFrameAfterLoss() = 0;
    virtual void markPointerActivity() = 0;
    virtual void setShowServerCursor(bool show) = 0;
    virtual void setOnResult(ResultHandler handler) = 0;
    virtual void setOnAudioChunk(AudioChunkHandler handler) = 0;
};

// Builds the capture of `display` streaming with `offer`, drawing the host's cursor into the picture when
// `showsCursor` (a native viewer draws its own); the pipeline keeps the display while it lives. Throws
// when the capture cannot be built.
using CapturePipelineFactory = std::function<std::shared_ptr<CapturePipeline>(
    std::shared_ptr<ProvisionedDisplay> display, const SessionOffer& offer, bool showsCursor)>;

} // namespace orvant
