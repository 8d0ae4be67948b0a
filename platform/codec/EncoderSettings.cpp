/*
 * Validates encoder rates and settings at construction, so that an object which exists holds
 * values within the checked ranges. Each constructor first stores its arguments and then passes
 * them through one throwing helper; a failed check abandons the object. The accessors only read,
 * so later users need not repeat these checks.
 */
#include "platform/codec/EncoderBackend.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvant {
namespace {

// Kept in 64 bits like the values compared with it, so an oversized count is refused rather than
// narrowed.
constexpr std::int64_t maximumCount = std::numeric_limits<std::int32_t>::max();

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::invalid_argument(what);
    }
}

} // namespace

EncoderRate::EncoderRate(std::int64_t averageBitRate, std::optional<DataRateLimit> limit)
    : averageBitRate_(averageBitRate)
    , limit_(limit) {
    require(averageBitRate > 0, "the average bit rate must be positive");
    // An absent limit passes, because the short circuit keeps it from being dereferenced.
    require(!limit || (limit->bytes > 0 && limit->seconds > 0), "a data-rate limit must be positive");
}

EncoderSettings::EncoderSettings(std::int32_t width, std::int32_t height, std::int64_t frameRate,
                                 std::optional<EncoderRate> rate, std::optional<std::int64_t> keyFrameInterval,
                                 std::optional<double> keyFrameIntervalDuration, std::vector<H264Profile> profiles)
    : width_(width)
    , height_(height)
    , frameRate_(frameRate)
    , rate_(rate)
    , keyFrameInterval_(keyFrameInterval)
    , keyFrameIntervalDuration_(keyFrameIntervalDuration)
    , profiles_(std::move(profiles)) {
    // I420 needs even sizes.
    require(width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0, "the size must be positive and even");
    require(frameRate > 0 && frameRate <= maximumCount, "the frame rate is out of range");
    // Accepts 1 to 2147483647; zero is refused, so no interval is expressed by leaving it absent.
    require(!keyFrameInterval || (*keyFrameInterval > 0 && *keyFrameInterval <= maximumCount),
            "the key-frame interval is out of range");
    // Written so that NaN is refused too.
    require(!keyFrameIntervalDuration || (*keyFrameIntervalDuration >= 0 && std::isfinite(*keyFrameIntervalDuration)),
            "the key-frame duration must be finite and not negative");
}

} // namespace orvant
