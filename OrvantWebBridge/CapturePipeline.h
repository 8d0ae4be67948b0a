#pragma once

#include "OrvantServerCore/AudioChunk.h"
#include "OrvantServerCore/ProvisionedDisplay.h"
#include "platform/runtime/Runtime.h"
#include "protocol/Bytes.h"
#include "protocol/SessionOffer.h"
#include "video/EncodedAccessUnit.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace orvant {

namespace asio = boost::asio;

// What the browser sessions need of a capture of one display into encoded access units and audio chunks.
// The handlers are called on the capture's own threads; setting one replaces the previous one.
class CapturePipeline {
public:
    // Exactly one of the two is set: an encoded frame, or the error that ended encoding.
    using AccessUnitHandler = std::function<void(const EncodedAccessUnit* unit, std::exception_ptr error)>;
    using AudioChunkHandler = std::function<void(const AudioChunk& chunk)>;

    virtual ~CapturePipeline() = default;

    // Starts capturing and encodes an initial frame.
    virtual asio::awaitable<void> start() = 0;
    // Stops capture and encoding; the pipeline is not alive afterwards.
    virtual asio::awaitable<void> stop() = 0;
    // The same, finished before it returns; harmless on a stopped pipeline.
    virtual void stopSync() = 0;
    virtual bool isAlive() const = 0;
    // Forced: also wakes a sleeping display. Unforced: ignored within 1.5 s of the last key frame.
    virtual void requestKeyFrame(bool force) = 0;
    virtual void markPointerActivity() = 0;
    virtual void setShowServerCursor(bool show) = 0;
    virtual void setOnAccessUnit(AccessUnitHandler handler) = 0;
    virtual void setOnAudioChunk(AudioChunkHandler handler) = 0;
};

// Builds the capture of `display` streaming with `offer`, drawing the host's cursor into the picture when
// `showsCursor`; throws when the capture cannot be created.
using CapturePipelineFactory = std::function<std::shared_ptr<CapturePipeline>(
    std::shared_ptr<ProvisionedDisplay> display, const SessionOffer& offer, bool showsCursor)>;

} // namespace orvant
