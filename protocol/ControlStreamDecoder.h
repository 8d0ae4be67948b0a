#pragma once

#include "protocol/ControlFrame.h"
#include "protocol/FrameAccumulator.h"

#include <vector>

namespace orvant {

// Turns the control channel's byte stream into frames. Never raises truncated: it waits for more bytes.
// After an error the offending bytes stay buffered, so every later call raises the same error.
class ControlStreamDecoder {
public:
    std::size_t bufferedByteCount() const noexcept { return frames_.bufferedByteCount(); }
    std::vector<ControlFrame> append(ByteView chunk);

private:
    FrameAccumulator<ControlFrame> frames_;
};

} // namespace orvant
