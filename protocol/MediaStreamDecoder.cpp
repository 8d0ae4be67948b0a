/*
 * Hands each chunk to the accumulator, with MediaPacket's framing check and full decoder as
 * callbacks.
 */
#include "protocol/MediaStreamDecoder.h"

namespace orvant {

std::vector<MediaPacket> MediaStreamDecoder::append(ByteView chunk) {
    return packets_.append(chunk, MediaPacket::headerByteCount, MediaPacket::framedLength,
                           MediaPacket::decode);
}

} // namespace orvant
