#pragma once

#include "protocol/MediaPacket.h"

#include <unordered_map>

namespace orvant {

// Per-stream replay check: sequences must rise strictly, gaps allowed, no wrap-around.
class MediaSequenceValidator {
public:
    // Raises MediaSequenceError and records nothing when the sequence is not above the last accepted one.
    void accept(const MediaPacket& packet);

private:
    std::unordered_map<std::uint32_t, std::uint32_t> lastAcceptedByStream_;
};

} // namespace orvant
