#pragma once

#include "platform/runtime/OrvantError.h"
#include "protocol/ControlMessageType.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class HandshakeErrorCase {
    unexpectedMessage,
    nonEmptySessionAccept,
    authenticationRejected,
    offerDoesNotMatchCapabilities,
    weakKeyDerivation,
    timedOut,
    nothingReceived,
};

// Failures of the native session handshake, shared by the host and the viewer side; the description shows
// the values.
class HandshakeError : public OrvantError<HandshakeError, HandshakeErrorCase> {
public:
    // A frame of type code `received` where `expected` was awaited.
    static HandshakeError unexpectedMessage(ControlMessageType expected, std::uint16_t received);
    static HandshakeError nonEmptySessionAccept();
    static HandshakeError authenticationRejected();
    static HandshakeError offerDoesNotMatchCapabilities();
    // The host asked for fewer PBKDF2 iterations than a viewer accepts: a proof that cheap could be
    // brute-forced offline by whoever captured it.
    static HandshakeError weakKeyDerivation(std::uint32_t iterations, std::uint32_t minimum);
    // The host's bound on the whole exchange passed: a peer that stays silent frees the session slot.
    static HandshakeError timedOut(std::uint32_t seconds);
    // The peer sent no frame at all within the first `seconds`: a connection held open for nothing.
    static HandshakeError nothingReceived(std::uint32_t seconds);

private:
    using OrvantError::OrvantError;
};

// The case name of a message type, as the handshake's errors print it.
const char* caseName(ControlMessageType type);

} // namespace orvant
