/*
 * Supplies the media channel's logger and wire encoding, and instantiates the channel template for
 * media packets.
 */
#include "transport/MediaConnection.h"

#include "transport/ChannelConnectionImpl.h"

namespace orvant {

template class ChannelConnection<MediaChannel>;

const Logger& MediaChannel::logger() {
    static const Logger log("local.orvant.transport", "MediaConnection");
    return log;
}

std::pair<Bytes, Bytes> MediaChannel::encode(MediaPacket packet) {
    // Encoded first, because taking the payload uses up the packet.
    Bytes header = packet.encodeHeader();
    return {std::move(header), std::move(packet).takePayload()};
}

} // namespace orvant
