/*
 * Checks a bind packet in a fixed order: token still unused, header fields as a bind packet has
 * them, payload decodable, then ID and token equal to the expected binding. The token is marked as
 * used on the last line only, so a throw on the way leaves the validator ready for another
 * attempt.
 */
#include "protocol/MediaBindValidator.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ConstantTime.h"

#include <optional>

namespace orvant {

void MediaBindValidator::accept(const MediaPacket& packet) {
    using Case = MediaBindValidationError::Case;
    if (tokenConsumed_) {
        throw MediaBindValidationError(Case::tokenAlreadyConsumed);
    }
    bool wellFormed = packet.type() == MediaPacketType::bind && packet.streamID() == 0 &&
                      packet.sequence() == 0 && packet.presentationTimeMicroseconds() == 0 &&
                      packet.durationMicroseconds() == 0 && packet.flags().isEmpty();
    if (!wellFormed) {
        throw MediaBindValidationError(Case::malformedPacket);
    }
    std::optional<MediaSessionBinding> received;
    // A payload of the wrong length is reported as malformedPacket, so callers have one error type
    // to handle.
    try {
        received = MediaSessionBinding::decode(packet.payload());
    } catch (const BinaryCodingError&) {
        throw MediaBindValidationError(Case::malformedPacket);
    }
    // The token is only compared once the session ID matched.
    if (!constantTimeEquals(received->sessionID(), expected_.sessionID()) ||
        !constantTimeEquals(received->token(), expected_.token())) {
        throw MediaBindValidationError(Case::rejected);
    }
    tokenConsumed_ = true;
}

} // namespace orvant
