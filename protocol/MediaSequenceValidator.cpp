/*
 * Keeps the last accepted sequence of each stream and compares every later packet with it; after
 * 5, another 5 or a 4 throws, while 9 passes.
 */
#include "protocol/MediaSequenceValidator.h"

#include "protocol/MediaSequenceError.h"

namespace orvant {

void MediaSequenceValidator::accept(const MediaPacket& packet) {
    // Inserts only for a new stream, whose first packet may carry any sequence.
    auto [position, first] = lastAcceptedByStream_.try_emplace(packet.streamID(), packet.sequence());
    if (first) {
        return;
    }
    if (position->second >= packet.sequence()) {
        throw MediaSequenceError(packet.streamID(), packet.sequence(), position->second);
    }
    position->second = packet.sequence();
}

} // namespace orvant
