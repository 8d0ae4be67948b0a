#include "server-core/native/EncodedMediaEmitter.h"

#include "server-core/native/ServerStreamingError.h"
#include "video/H264MediaBridge.h"

#include <limits>
#include <stdexcept>

namespace orvant {

EncodedMediaEmitter::EncodedMediaEmitter(std::shared_ptr<MediaConnection> connection,
                                         std::shared_ptr<LowLatencyMediaSender> sender,
                                         std::uint32_t streamID, SessionOffer offer,
                                         std::function<void()> requestKeyFrame)
    : connection_(std::move(connection))
    , sender_(std::move(sender))
    , streamID_(streamID)
    , offer_(std::move(offer))
    , requestKeyFrame_(std::move(requestKeyFrame)) {}

std::uint32_t EncodedMediaEmitter::takeSequence() {
    // At 60 packets a second the counter lasts over two years; a connection never sees it wrap.
    if (nextSequence_ == std::numeric_limits<std::uint32_t>::max())
        throw std::overflow_error("media packet sequence numbers of this connection are used up");
    return nextSequence_++;
}

boost::asio::awaitable<void> EncodedMediaEmitter::sendConfiguration(const EncodedAccessUnit& unit) {
    const H264MediaConfiguration configuration =
        mediaConfiguration(*unit.codecConfiguration, offer_.pixelWidth(), offer_.pixelHeight());
    MediaPacket packet = configuration.packet(streamID_, nextSequence_);
    co_await connection_->send(std::move(packet));
    takeSequence();
    configurationSent_ = true;
}

boost::asio::awaitable<void> EncodedMediaEmitter::consume(CaptureResult result) {
    if (const auto* failure = std::get_if<CaptureFailure>(&result))
        throw ServerStreamingError::encoderFailed(failure->description());
    auto& unit = std::get<EncodedAccessUnit>(result);
    if (!configurationSent_) {
        if (!unit.codecConfiguration) {
            requestKeyFrame_();
            co_return;
        }
        co_await sendConfiguration(unit);
    }
    MediaPacket packet = mediaPacket(unit, streamID_, nextSequence_);
    takeSequence();
    MediaBufferEnqueueResult enqueued = co_await sender_->enqueue(std::move(packet));
    if (enqueued.requiresKeyFrame)
        requestKeyFrame_();
}

} // namespace orvant
