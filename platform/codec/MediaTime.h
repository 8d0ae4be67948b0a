#pragma once

#include <cstdint>
#include <optional>

namespace orvant {

// A media time as value / timescale seconds. Invalid times (flags without `valid`) stand for
// "no time", as in "flush every pending frame".
struct MediaTime {
    static constexpr std::uint32_t valid = 1;
    // Valid times that stand for no number.
    static constexpr std::uint32_t positiveInfinity = 4;
    static constexpr std::uint32_t negativeInfinity = 8;
    static constexpr std::uint32_t indefinite = 16;

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    static MediaTime make(std::int64_t value, std::int32_t timescale) { return {value, timescale, valid, 0}; }
    static MediaTime invalid() { return {}; }

    bool isValid() const { return (flags & valid) != 0 && timescale > 0; }
    // Valid and neither infinite nor indefinite.
    bool isNumeric() const {
        return isValid() && (flags & (positiveInfinity | negativeInfinity | indefinite)) == 0;
    }
    // Seconds, or nothing for an invalid time.
    std::optional<double> seconds() const {
        if (!isValid()) {
            return std::nullopt;
        }
        return static_cast<double>(value) / timescale;
    }

    bool operator==(const MediaTime&) const = default;
};

} // namespace orvant
