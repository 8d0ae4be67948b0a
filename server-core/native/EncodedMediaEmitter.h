#pragma once

#include "protocol/SessionOffer.h"
#include "server-core/capture/CaptureResult.h"
#include "transport/LowLatencyMediaSender.h"
#include "transport/MediaConnection.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orvant {

// Turns one capture's results into the media packets of one media connection: the codec configuration
// first (sequence 0, sent straight on the connection), then every access unit through the low-latency
// sender (from sequence 1). Units before the first configuration are dropped, each asking for a key
// frame, as is every unit after the sender dropped data. Called from one task at a time.
class EncodedMediaEmitter {
public:
    EncodedMediaEmitter(std::shared_ptr<MediaConnection> connection,
                        std::shared_ptr<LowLatencyMediaSender> sender, std::uint32_t streamID,
                        SessionOffer offer, std::function<void()> requestKeyFrame);

    // Throws ServerStreamingError::encoderFailed for a failure, H264MediaBridgeError::invalidNALHeaderLength
    // for a configuration the wire cannot carry, and the errors of packet building and sending.
    boost::asio::awaitable<void> consume(CaptureResult result);

    const std::shared_ptr<LowLatencyMediaSender>& sender() const { return sender_; }

private:
    boost::asio::awaitable<void> sendConfiguration(const EncodedAccessUnit& unit);
    std::uint32_t takeSequence();

    std::shared_ptr<MediaConnection> connection_;
    std::shared_ptr<LowLatencyMediaSender> sender_;
    std::uint32_t streamID_;
    SessionOffer offer_;
    std::function<void()> requestKeyFrame_;
    std::uint32_t nextSequence_ = 0;
    bool configurationSent_ = false;
};

} // namespace orvant
