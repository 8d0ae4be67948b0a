#pragma once

#include "protocol/Bytes.h"

namespace orvant {

class ByteCursor;

// The 20-byte header in front of every control frame: "OVTL", major, minor, code, flags, header length
// (always 20), payload length, sequence.
struct ControlHeader {
    static constexpr std::uint32_t magic = 0x4F56544C; // "OVTL"
    static constexpr std::uint16_t byteCount = 20;
    static constexpr std::uint32_t maximumPayloadBytes = 16'777'216;

    std::uint8_t majorVersion = 1;
    std::uint8_t minorVersion = 0;
    // The code as received; it may be one ControlMessageType does not know.
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t payloadLength = 0;
    std::uint32_t sequence = 0;

    Bytes encode() const;
    // Reads 20 bytes; checks magic, major version 1, header length and the payload cap, in that order.
    static ControlHeader decode(ByteCursor& cursor);

    friend bool operator==(const ControlHeader&, const ControlHeader&) = default;
};

} // namespace orvant
