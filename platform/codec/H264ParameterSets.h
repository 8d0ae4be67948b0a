#pragma once

#include "platform/codec/FormatDescription.h"

#include <cstdint>
#include <optional>

namespace orvant {

// What a decoder learns from a stream's SPS and PPS. Parsing is strict: a set that is cut short,
// carries values outside their ranges, has no stop bit where it must end, or a PPS that refers to
// another SPS, is refused. Decoder libraries often only warn about such sets and then fail on every
// frame, so a stream is checked before its decoder is made.
struct H264ParameterSets {
    std::int32_t width = 0;  // after cropping
    std::int32_t height = 0; // after cropping

    // `sps` and `pps` are NAL units without start code or length, header byte first.
    static std::optional<H264ParameterSets> parse(const Bytes& sps, const Bytes& pps);
};

} // namespace orvant
