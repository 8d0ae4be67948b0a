/*
 * Names two bits of a media packet's one-byte flags field, which can be set together.
 */
#pragma once

#include "protocol/FlagSet.h"

#include <cstdint>

namespace orvant {

struct MediaPacketFlags : FlagSet<MediaPacketFlags, std::uint8_t> {
    using FlagSet::FlagSet;

    static const MediaPacketFlags keyFrame;
    static const MediaPacketFlags discontinuity;
};

// Defined outside the struct, whose type is incomplete inside its own body.
inline constexpr MediaPacketFlags MediaPacketFlags::keyFrame{0x01};
inline constexpr MediaPacketFlags MediaPacketFlags::discontinuity{0x02};

} // namespace orvant
