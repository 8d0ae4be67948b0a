/*
 * Feeds received chunks to the shared frame accumulator, supplying the control channel's framing
 * rule.
 */
#include "protocol/ControlStreamDecoder.h"

#include "protocol/ByteCursor.h"

namespace orvant {

std::vector<ControlFrame> ControlStreamDecoder::append(ByteView chunk) {
    auto framedLength = [](ByteView headerBytes) {
        ByteCursor cursor(headerBytes);
        // A header announcing 5 payload bytes gives 25. Decoding it here also refuses a bad header
        // before its payload has arrived.
        return std::size_t{ControlHeader::byteCount} + ControlHeader::decode(cursor).payloadLength;
    };
    return frames_.append(chunk, ControlHeader::byteCount, framedLength, ControlFrame::decode);
}

} // namespace orvant
