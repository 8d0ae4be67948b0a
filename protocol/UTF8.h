#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF are refused.
bool isValidUTF8(ByteView bytes);

} // namespace orvant
