#pragma once

#include "platform/codec/FormatDescription.h"

#include <cstddef>
#include <cstdint>

namespace orvant {

// Bits of an H.264 RBSP (a NAL unit's payload with its emulation-prevention bytes removed), most
// significant first, under one of two policies:
//  - strict, for checking a stream before it is trusted: reading past the end, an Exp-Golomb code longer
//    than 32 bits or a value over its limit marks the reader failed (reads then give 0);
//  - zeroFill, for rewriting our own encoder's sets: reading past the end gives 0 bits without advancing,
//    codes saturate at 32 bits, limits are not checked and the reader never fails.
class H264BitReader {
public:
    enum class Policy { strict, zeroFill };

    H264BitReader(const Bytes& rbsp, Policy policy)
        : data_(rbsp)
        , policy_(policy) {}

    // `payload` without its emulation-prevention bytes (a 0x03 after two zero bytes).
    static Bytes removeEmulationPrevention(const Bytes& payload);

    std::uint32_t bit();
    bool flag() { return bit() == 1; }
    // `count` bits (at most 32) as an unsigned number.
    std::uint32_t bits(int count);
    // Unsigned Exp-Golomb code, ue(v).
    std::uint32_t ue();
    // ue(v) that must be at most `limit` (strict only).
    std::uint32_t ue(std::uint32_t limit);
    // Signed Exp-Golomb code, se(v).
    std::int64_t se();

    // Strict only: marks the reader failed.
    void fail();
    bool failed() const { return failed_; }
    // Failed, or nothing left to read: a loop over counted elements stops here.
    bool exhausted() const { return failed_ || atEnd(); }
    // rbsp_trailing_bits: a one bit, then zero bits to the end.
    bool atTrailingBits();

    Policy policy() const { return policy_; }
    std::size_t position() const { return position_; }
    std::size_t bitCount() const { return data_.size() * 8; }
    bool atEnd() const { return position_ >= bitCount(); }

private:
    std::uint32_t strictUE();
    std::uint32_t zeroFillUE();

    const Bytes& data_;
    Policy policy_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

} // namespace orvant
