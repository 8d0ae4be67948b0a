#pragma once

#include "platform/codec/FormatDescription.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvant {

// Collects RBSP bits, most significant first, and packs them back into NAL payload bytes.
class H264BitWriter {
public:
    void write(std::uint32_t bit) { bits_.push_back(static_cast<std::uint8_t>(bit & 1u)); }
    // A pattern of '0' and '1' characters.
    void write(const char* pattern);
    std::size_t size() const { return bits_.size(); }
    // Eight bits a byte (a last partial byte padded with zeros), with an emulation-prevention 0x03 put
    // before any byte of 0x00 to 0x03 that follows two zero bytes.
    Bytes escapedBytes() const;

private:
    std::vector<std::uint8_t> bits_;
};

} // namespace orvant
