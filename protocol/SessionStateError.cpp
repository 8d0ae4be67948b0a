/*
 * Builds the three state errors, each pairing a case that code can test with a text naming the
 * values involved.
 */
#include "protocol/SessionStateError.h"

namespace orvant {

SessionStateError SessionStateError::invalidTransition(ServerSessionState state, ServerSessionEvent event) {
    return SessionStateError(Case::invalidTransition,
                             "invalid server session transition: " + std::string(rawValue(state)) + " + " +
                                 std::string(caseName(event)));
}

SessionStateError SessionStateError::inputBeforeStreaming(ServerSessionState state) {
    return SessionStateError(Case::inputBeforeStreaming,
                             "input is not permitted while session state is " + std::string(rawValue(state)));
}

// Only formats the refusal; the comparison is the caller's. Received 5 with last accepted 7 reads
// "control sequence 5 is not newer than 7".
SessionStateError SessionStateError::replayedSequence(std::uint32_t received, std::uint32_t lastAccepted) {
    return SessionStateError(Case::replayedSequence, "control sequence " + std::to_string(received) +
                                                         " is not newer than " +
                                                         std::to_string(lastAccepted));
}

} // namespace orvant
