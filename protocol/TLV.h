#pragma once

#include "protocol/Bytes.h"

#include <cstddef>
#include <vector>

namespace orvant {

struct TLVField {
    std::uint16_t id = 0;
    Bytes value;

    friend bool operator==(const TLVField&, const TLVField&) = default;
};

// The field list of every native message body: per field id (2 bytes), reserved (2), length (4), value.
namespace TLV {

inline constexpr std::size_t maximumFieldBytes = 4'194'304;

// Raises malformedField(id) for the first value over the cap.
Bytes encode(const std::vector<TLVField>& fields);
// Fields in wire order, repeats and unknown ids kept. Raises truncated or malformedField(id).
std::vector<TLVField> decode(ByteView body);

} // namespace TLV

} // namespace orvant
