/*
 * Turns NAL payload bytes into H.264 syntax elements. The payload first loses its escape bytes;
 * after that the reading methods all go through bit(), the one place that moves the position. The
 * Exp-Golomb readers build on it: ue() picks a routine by policy, and se() and the limited ue()
 * refine its result. A strict failure is sticky, so a caller can read a run of fields and look at
 * failed() once at the end.
 */
#include "platform/codec/H264BitReader.h"

#include <limits>

namespace orvant {

Bytes H264BitReader::removeEmulationPrevention(const Bytes& payload) {
    Bytes rbsp;
    rbsp.reserve(payload.size());
    int zeroRun = 0;
    for (const std::uint8_t byte : payload) {
        const bool emulationPrevention = zeroRun >= 2 && byte == 3;
        // A dropped 3 restarts the count, so both 3s go from 0 0 3 0 0 3.
        zeroRun = byte == 0 && !emulationPrevention ? zeroRun + 1 : 0;
        if (!emulationPrevention) {
            rbsp.push_back(byte);
        }
    }
    return rbsp;
}

std::uint32_t H264BitReader::bit() {
    if (atEnd()) {
        fail();
        return 0;
    }
    if (failed_) {
        return 0;
    }
    // Position 10, for example, is byte 1 shifted right by 5.
    const std::uint32_t value = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return value;
}

std::uint32_t H264BitReader::bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 1 | bit();
    }
    // A failure partway through discards the bits already gathered.
    return failed_ ? 0 : value;
}

std::uint32_t H264BitReader::ue() {
    return policy_ == Policy::strict ? strictUE() : zeroFillUE();
}

std::uint32_t H264BitReader::strictUE() {
    int leadingZeros = 0;
    while (!failed_ && bit() == 0) {
        if (++leadingZeros > 31) {
            fail();
        }
    }
    if (failed_) {
        return 0;
    }
    // The bits 00101 have two leading zeros and the suffix 01, giving 3 + 1 = 4.
    const std::uint64_t value = (std::uint64_t{1} << leadingZeros) - 1 + bits(leadingZeros);
    if (failed_ || value > std::numeric_limits<std::uint32_t>::max()) {
        fail();
        return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t H264BitReader::zeroFillUE() {
    std::size_t zeros = 0;
    bool foundOne = false;
    while (!atEnd()) {
        if (bit() == 1) {
            foundOne = true;
            break;
        }
        ++zeros;
    }
    // A code whose suffix is missing entirely reads as 0.
    if (!foundOne || atEnd()) {
        return 0;
    }
    std::uint64_t suffix = 0;
    for (std::size_t i = 0; i < zeros; ++i) {
        suffix = (suffix << 1 | bit()) & std::numeric_limits<std::uint32_t>::max();
    }
    // This must precede the shift below, which is undefined from 64 zeros on; the suffix has been
    // consumed already, so the position stands after the code.
    if (zeros >= 32) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + suffix;
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

std::uint32_t H264BitReader::ue(std::uint32_t limit) {
    const std::uint32_t value = ue();
    if (value > limit) {
        fail();
    }
    return value;
}

std::int64_t H264BitReader::se() {
    const std::int64_t code = ue();
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2.
    return code % 2 == 1 ? (code + 1) / 2 : -(code / 2);
}

void H264BitReader::fail() {
    if (policy_ == Policy::strict) {
        failed_ = true;
    }
}

bool H264BitReader::atTrailingBits() {
    if (failed_ || bit() != 1) {
        return false;
    }
    while (!atEnd()) {
        if (bit() != 0) {
            return false;
        }
    }
    return !failed_;
}

} // namespace orvant
