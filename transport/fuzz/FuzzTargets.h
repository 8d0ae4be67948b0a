#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The transport folder's fuzz targets.

// The body of a LAN probe answer; whatever decodes must decode the same from its members written again.
void probeResponse(ByteView input);
// A DNS-SD instance name; unescaping never lengthens it and leaves a name without escapes as it is.
void bonjourName(ByteView input);

inline constexpr Target transportTargets[] = {
    {"probe-response", probeResponse},
    {"bonjour-name", bonjourName},
};

} // namespace orvant::fuzz
