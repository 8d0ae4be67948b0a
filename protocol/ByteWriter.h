#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// Big-endian output of one encoding call.
class ByteWriter {
public:
    void append(std::uint32_t value);
    // Narrower integers go through appendByte or ovUInt16; refuse silent widening into four bytes.
    template <class T> void append(T) = delete;

    void appendByte(std::uint8_t value) { bytes_.push_back(value); }
    void appendBytes(ByteView bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    const Bytes& bytes() const& { return bytes_; }
    Bytes take() && { return std::move(bytes_); }

private:
    Bytes bytes_;
};

} // namespace orvant
