/*
 * Builds the handshake's errors, pairing each case with a readable description. Callers throw what
 * these functions return; nothing is thrown here. Where numbers explain the failure, they are
 * written into the text, so a log line is enough to understand it.
 */
#include "session/HandshakeError.h"

namespace orvant {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
const char* caseName(ControlMessageType type) {
    using T = ControlMessageType;
    // Without a default label, compilers can warn when a new message type has no case here.
    switch (type) {
    case T::clientHello:
        return "clientHello";
    case T::serverHello:
        return "serverHello";
    case T::authenticationChallenge:
        return "authenticationChallenge";
    case T::authenticationResponse:
        return "authenticationResponse";
    case T::authenticationResult:
        return "authenticationResult";
    case T::clientCapabilities:
        return "clientCapabilities";
    case T::sessionOffer:
        return "sessionOffer";
    case T::sessionAccept:
        return "sessionAccept";
    case T::sessionReady:
        return "sessionReady";
    case T::requestKeyFrame:
        return "requestKeyFrame";
    case T::inputPointer:
        return "inputPointer";
    case T::inputKeyboard:
        return "inputKeyboard";
    case T::inputScroll:
        return "inputScroll";
    case T::inputGesture:
        return "inputGesture";
    case T::clipboardData:
        return "clipboardData";
    case T::fileTransfer:
        return "fileTransfer";
    case T::authRestart:
        return "authRestart";
    case T::setViewOnly:
        return "setViewOnly";
    case T::ping:
        return "ping";
    case T::pong:
        return "pong";
    case T::error:
        return "error";
    }
    // Reached by a value that matches no case above, which an enum can hold after a cast from a
    // number.
    return "unknown";
}

HandshakeError HandshakeError::unexpectedMessage(ControlMessageType expected, std::uint16_t received) {
    // The expected type is printed by name, the received one as a number because it may have no
    // name. Starting from std::string makes the + signs join text; two plain literals could not be
    // added.
    return HandshakeError(Case::unexpectedMessage, std::string("expected ") + caseName(expected) +
                                                       ", received control type " + std::to_string(received));
}

HandshakeError HandshakeError::nonEmptySessionAccept() {
    return HandshakeError(Case::nonEmptySessionAccept, "SessionAccept payload must be empty in protocol v1");
}

HandshakeError HandshakeError::authenticationRejected() {
    return HandshakeError(Case::authenticationRejected, "password authentication was rejected");
}

HandshakeError HandshakeError::offerDoesNotMatchCapabilities() {
    return HandshakeError(Case::offerDoesNotMatchCapabilities,
                          "server offer does not match client capabilities");
}

HandshakeError HandshakeError::weakKeyDerivation(std::uint32_t iterations, std::uint32_t minimum) {
    // With 5000 iterations and a minimum of 100000 this reads "server asked for 5000 password
    // derivation iterations, fewer than the minimum of 100000".
    return HandshakeError(Case::weakKeyDerivation,
                          "server asked for " + std::to_string(iterations) +
                              " password derivation iterations, fewer than the minimum of " +
                              std::to_string(minimum));
}

HandshakeError HandshakeError::timedOut(std::uint32_t seconds) {
    return HandshakeError(Case::timedOut, "handshake did not finish within " + std::to_string(seconds) + " seconds");
}

HandshakeError HandshakeError::nothingReceived(std::uint32_t seconds) {
    // Kept apart from timedOut, so the text tells a peer that never spoke from an exchange that
    // began but did not finish.
    return HandshakeError(Case::nothingReceived,
                          "viewer sent nothing within " + std::to_string(seconds) + " seconds");
}

} // namespace orvant
