#pragma once

#include "platform/codec/FormatDescription.h"

#include <cstdint>
#include <optional>

namespace orvant {

// What a decoder needs besides the access units. The encoder reads it from the format description
// of every key frame; units rebuilt from media packets carry no "avcC" record.
struct H264CodecConfiguration {
    Bytes sequenceParameterSet;           // SPS NAL unit, header byte first, no start code or length
    Bytes pictureParameterSet;            // PPS NAL unit, same form
    std::int32_t nalUnitHeaderLength = 4; // bytes of the big-endian length before each NAL unit
    std::optional<Bytes> avcCRecord;      // AVC decoder configuration record (ISO/IEC 14496-15)

    bool operator==(const H264CodecConfiguration&) const = default;
};

} // namespace orvant
