#pragma once

#include "platform/codec/FormatDescription.h"

#include <cstddef>
#include <cstdint>

namespace orvant {

// Reads an RBSP most significant bit first. Reading past the end yields 0 bits and does not
// advance, so a truncated parameter set reads as if its missing bits were zeros.
class SPSBitReader {
public:
    explicit SPSBitReader(const Bytes& data)
        : data_(data) {}

    std::uint32_t readBit();
    // Unsigned Exp-Golomb code, ue(v); values past 32 bits saturate.
    std::uint32_t readUE();
    // Signed Exp-Golomb code, se(v).
    std::int64_t readSE();

    std::size_t position() const { return position_; }
    std::size_t bitCount() const { return data_.size() * 8; }
    bool atEnd() const { return position_ >= bitCount(); }

private:
    const Bytes& data_;
    std::size_t position_ = 0;
};

// Collects RBSP bits, most significant first, and packs them back into NAL payload bytes.
class SPSBitWriter {
public:
    void write(std::uint32_t bit) { bits_.push_back(static_cast<std::uint8_t>(bit & 1u)); }
    // A pattern of '0' and '1' characters.
    void write(const char* pattern);
    std::size_t size() const { return bits_.size(); }
    // Eight bits a byte (a last partial byte padded with zeros), with an emulation-prevention
    // 0x03 put before any byte of 0x00 to 0x03 that follows two zero bytes.
    Bytes escapedBytes() const;

private:
    std::vector<std::uint8_t> bits_;
};

// Reads an SPS RBSP (the bytes after profile_idc, the constraint flags and level_idc) up to its
// vui_parameters_present_flag and returns that flag's bit position, the reader standing before it.
std::size_t skipToVUIFlag(SPSBitReader& reader, std::uint8_t profileIdc);

} // namespace orvant
