#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The video folder's fuzz targets. Both take a configuration first: an SPS and a PPS, each behind a
// 2-byte big-endian length (NAL units, header byte first).

// Input: the configuration. Oracle: an SPS the strict reader accepts is still accepted after the
// zero-latency VUI patch, with the same picture size.
void spsVUIPatch(ByteView input);
// Input: the configuration, then one access unit (4-byte lengths) for the real libavcodec decoder.
// Oracle: every picture that comes out has the configured size.
void decoder(ByteView input);

inline constexpr Target videoTargets[] = {
    {"sps-vui-patch", spsVUIPatch},
    {"decoder", decoder},
};

} // namespace orvant::fuzz
