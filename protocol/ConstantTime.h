#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// Equality of secrets without an early exit on the first differing byte; unequal lengths end at once.
bool constantTimeEquals(ByteView a, ByteView b);

} // namespace orvant
