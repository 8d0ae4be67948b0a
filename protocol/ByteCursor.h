#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// Big-endian reads over a byte string that outlives the cursor. A failed read raises truncated; callers
// abandon the cursor after any error.
class ByteCursor {
public:
    explicit ByteCursor(ByteView bytes)
        : bytes_(bytes) {}

    std::uint8_t readUInt8();
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    // A copy of the next count bytes; too few (or a negative count) leave the offset where it was.
    Bytes readData(std::int64_t count);

    std::int64_t offset() const noexcept { return offset_; }
    std::int64_t remaining() const noexcept { return static_cast<std::int64_t>(bytes_.size()) - offset_; }

private:
    ByteView bytes_;
    std::int64_t offset_ = 0;
};

} // namespace orvant
