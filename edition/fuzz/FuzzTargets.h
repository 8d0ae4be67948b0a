#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The edition folder's fuzz targets.

// The text of the settings file. Whatever it holds, loading gives both editions valid endpoints: a bad
// value is left out, never an error.
void editionSettings(ByteView input);
// A URL value; whatever is accepted must be accepted again from its own text, with the same parts.
void urlValue(ByteView input);

inline constexpr Target editionTargets[] = {
    {"edition-settings", editionSettings},
    {"url", urlValue},
};

} // namespace orvant::fuzz
