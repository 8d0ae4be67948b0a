#pragma once

#include "protocol/Bytes.h"
#include "protocol/MediaPacketFlags.h"
#include "protocol/MediaPacketType.h"

namespace orvant {

// A media-channel packet: a 40-byte header ("OVMD", version 1.0, type, flags, header length 40, stream,
// sequence, payload length, presentation time, duration) and up to 32 MiB of payload.
class MediaPacket {
public:
    static constexpr std::uint32_t magic = 0x4F564D44; // "OVMD"
    static constexpr std::uint16_t headerByteCount = 40;
    static constexpr std::uint32_t maximumPayloadBytes = 33'554'432;

    // Raises payloadTooLarge (size clamped to 32 bits) above 32 MiB.
    MediaPacket(MediaPacketType type, MediaPacketFlags flags, std::uint32_t streamID, std::uint32_t sequence,
                std::uint64_t presentationTimeMicroseconds, std::uint32_t durationMicroseconds,
                Bytes payload);

    MediaPacketType type() const noexcept { return type_; }
    MediaPacketFlags flags() const noexcept { return flags_; }
    std::uint32_t streamID() const noexcept { return streamID_; }
    std::uint32_t sequence() const noexcept { return sequence_; }
    std::uint64_t presentationTimeMicroseconds() const noexcept { return presentationTimeMicroseconds_; }
    std::uint32_t durationMicroseconds() const noexcept { return durationMicroseconds_; }
    const Bytes& payload() const noexcept { return payload_; }

    Bytes encode() const;
    // The 40 header bytes alone, for senders that write the payload after them without joining the two.
    Bytes encodeHeader() const;
    // Gives the payload away, leaving this packet empty: the end of a packet being sent.
    Bytes takePayload() && { return std::move(payload_); }
    // Exactly one packet, every header field checked in wire order.
    static MediaPacket decode(ByteView bytes);
    // The framing part of the header checks only (magic, header length, payload cap), on its first 40
    // bytes; returns the whole packet's length.
    static std::size_t framedLength(ByteView header);

    friend bool operator==(const MediaPacket&, const MediaPacket&) = default;

private:
    MediaPacketType type_;
    MediaPacketFlags flags_;
    std::uint32_t streamID_;
    std::uint32_t sequence_;
    std::uint64_t presentationTimeMicroseconds_;
    std::uint32_t durationMicroseconds_;
    Bytes payload_;
};

} // namespace orvant
