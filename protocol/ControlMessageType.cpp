/*
 * Maps a received 16-bit code to its message type by listing the known cases, since the codes have
 * gaps that a simple range test would let through.
 */
#include "protocol/ControlMessageType.h"

namespace orvant {

std::optional<ControlMessageType> controlMessageTypeFromRawValue(std::uint16_t code) {
    using T = ControlMessageType;
    // The enum has a fixed underlying type, so the cast is valid for any code; 0x14, for instance,
    // matches no case and ends at nullopt. A new enumerator needs its own case here or it stays
    // unknown.
    switch (static_cast<T>(code)) {
    case T::clientHello:
    case T::serverHello:
    case T::authenticationChallenge:
    case T::authenticationResponse:
    case T::authenticationResult:
    case T::clientCapabilities:
    case T::sessionOffer:
    case T::sessionAccept:
    case T::sessionReady:
    case T::requestKeyFrame:
    case T::inputPointer:
    case T::inputKeyboard:
    case T::inputScroll:
    case T::inputGesture:
    case T::clipboardData:
    case T::fileTransfer:
    case T::authRestart:
    case T::setViewOnly:
    case T::ping:
    case T::pong:
    case T::error:
        return static_cast<T>(code);
    }
    return std::nullopt;
}

} // namespace orvant
