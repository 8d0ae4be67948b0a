#pragma once

#include "protocol/FrameAccumulator.h"
#include "protocol/MediaPacket.h"

#include <vector>

namespace orvant {

// Turns the media channel's byte stream into packets. A header is checked for framing as soon as its 40
// bytes are in, and fully once its payload is; never raises truncated. Errors are sticky.
class MediaStreamDecoder {
public:
    std::size_t bufferedByteCount() const noexcept { return packets_.bufferedByteCount(); }
    std::vector<MediaPacket> append(ByteView chunk);

private:
    FrameAccumulator<MediaPacket> packets_;
};

} // namespace orvant
