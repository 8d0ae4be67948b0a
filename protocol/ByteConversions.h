#pragma once

#include "protocol/Bytes.h"

#include <string_view>

namespace orvant {

// Whole TLV values read as one fixed-width big-endian integer: too short raises truncated, too long
// invalidValue("expected u8" / "expected u16" / "expected u32").
std::uint8_t ovUInt8(ByteView value);
std::uint16_t ovUInt16(ByteView value);
std::uint32_t ovUInt32(ByteView value);

// Field values made from one integer or text.
Bytes ovUInt16(std::uint16_t value);
Bytes ovString(std::string_view text);

} // namespace orvant
