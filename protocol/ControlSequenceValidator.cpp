/*
 * Compares a sequence number with the last accepted one and stores it when it is higher.
 */
#include "protocol/ControlSequenceValidator.h"

#include "protocol/SessionStateError.h"

namespace orvant {

void ControlSequenceValidator::accept(std::uint32_t sequence) {
    // With nothing accepted yet any number passes, 0 included; after 7, both 7 and 5 are refused.
    if (lastAccepted_ && sequence <= *lastAccepted_) {
        throw SessionStateError::replayedSequence(sequence, *lastAccepted_);
    }
    lastAccepted_ = sequence;
}

} // namespace orvant
