#pragma once

#include "protocol/H264MediaConfiguration.h"
#include "protocol/MediaPacket.h"
#include "video/EncodedAccessUnit.h"
#include "video/H264CodecConfiguration.h"
#include "video/H264MediaBridgeError.h"

#include <cstdint>

namespace orvant {

// Between the encoder's values and the native media channel's. Media times travel as whole
// microseconds; what the wire has no field for (the "avcC" record, pixel sizes on the way back,
// latency, dirty rectangles, tile report) is dropped.

// Throws H264MediaBridgeError::invalidNALHeaderLength for a NAL length size outside 0 to 255;
// the payload's own checks throw BinaryCodingError.
H264MediaConfiguration mediaConfiguration(const H264CodecConfiguration& configuration,
                                          std::uint32_t pixelWidth, std::uint32_t pixelHeight);
H264CodecConfiguration codecConfiguration(const H264MediaConfiguration& payload);

// A videoAccessUnit packet of the unit's bytes as they are. Invalid and non-numeric times, and
// times below one microsecond, travel as 0; durations above the 32-bit field as its largest value.
// Throws BinaryCodingError for bytes above the packet's payload limit.
MediaPacket mediaPacket(const EncodedAccessUnit& unit, std::uint32_t streamID, std::uint32_t sequence);
// Throws H264MediaBridgeError::wrongPacketType for a packet of another type.
EncodedAccessUnit encodedAccessUnit(const MediaPacket& packet);

} // namespace orvant
