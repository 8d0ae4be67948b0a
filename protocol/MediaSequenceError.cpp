/*
 * Renders a replay error as one line of text that names the stream, the sequence that was refused
 * and the last one accepted.
 */
#include "protocol/MediaSequenceError.h"

namespace orvant {

MediaSequenceError::MediaSequenceError(std::uint32_t streamID, std::uint32_t received,
                                       std::uint32_t lastAccepted)
    : streamID_(streamID)
    , received_(received)
    , lastAccepted_(lastAccepted)
    , rendered_("replayed(streamID: " + std::to_string(streamID) + ", received: " + std::to_string(received) +
                ", lastAccepted: " + std::to_string(lastAccepted) + ")") {}

} // namespace orvant
