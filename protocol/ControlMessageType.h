#pragma once

#include <cstdint>
#include <optional>

namespace orvant {

// Message code of a control frame (the header's type field).
enum class ControlMessageType : std::uint16_t {
    clientHello = 0x01,
    serverHello = 0x02,
    authenticationChallenge = 0x03,
    authenticationResponse = 0x04,
    authenticationResult = 0x05,
    clientCapabilities = 0x10,
    sessionOffer = 0x11,
    sessionAccept = 0x12,
    sessionReady = 0x13,
    requestKeyFrame = 0x20,
    inputPointer = 0x30,
    inputKeyboard = 0x31,
    inputScroll = 0x32,
    inputGesture = 0x33,
    clipboardData = 0x40,
    fileTransfer = 0x41,
    authRestart = 0x50,
    setViewOnly = 0x51,
    ping = 0xF0,
    pong = 0xF1,
    error = 0xFF,
};

// The case for a received code, or none for a code this protocol does not define.
std::optional<ControlMessageType> controlMessageTypeFromRawValue(std::uint16_t code);

} // namespace orvant
