#pragma once

#include "platform/log/Logger.h"
#include "protocol/MediaPacket.h"
#include "protocol/MediaStreamDecoder.h"
#include "transport/ChannelConnection.h"
#include "transport/MediaPacketSink.h"

#include <utility>

namespace orvant {

class MediaConnection;

struct MediaChannel {
    using Element = MediaPacket;
    using Decoder = MediaStreamDecoder;
    using Connection = MediaConnection;

    static constexpr std::int64_t elementBufferLimit = 4;
    static constexpr std::size_t maximumReadBytes = 262'144;
    static constexpr std::int64_t waitingConnectionLimit = 4;
    static constexpr const char* word = "media";
    static constexpr const char* clientQueueLabel = "Orvant.Transport.Media.Client";
    static constexpr const char* serverQueueLabel = "Orvant.Transport.Media.Server";
    static constexpr const char* stateLogPrefix = "Media state: ";
    static constexpr const char* waitingLogPrefix = "Media connection waiting: ";
    static constexpr const char* failedLogPrefix = "Media connection failed: ";
    static constexpr const char* readinessTimeoutText =
        "connection timed out waiting for media channel readiness";
    static const Logger& logger();
    // The header and the payload, which go out back to back without being joined.
    static std::pair<Bytes, Bytes> encode(MediaPacket packet);
};

// The media channel of one viewer session: the viewer's bind packet in, the host's packets out.
class MediaConnection final : public ChannelConnection<MediaChannel>, public MediaPacketSink {
public:
    // Decoded incoming packets, for one consumer.
    const std::shared_ptr<ElementStream>& packets() const { return elements(); }

    asio::awaitable<void> send(MediaPacket packet) override {
        return ChannelConnection::send(std::move(packet));
    }
    runtime::Executor executor() const override { return runtime::contextOf(queue()); }

private:
    friend class ChannelConnection<MediaChannel>;
    using ChannelConnection::ChannelConnection;
};

} // namespace orvant
