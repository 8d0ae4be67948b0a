#pragma once

#include "protocol/DisplayCapabilities.h"
#include "protocol/ServerQualityPolicy.h"
#include "protocol/SessionOffer.h"

#include <cstdint>
#include <optional>

namespace orvant {

// What a browser asks the shared capture for: its size in pixels, its scale as a fraction, its frame
// rate and its bitrate in kbit/s. Built only from values already checked against the bounds below.
struct CaptureRequest {
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    std::int64_t scaleNumerator = 2;
    std::int64_t scaleDenominator = 1;
    std::int64_t fps = 60;
    std::int64_t bitrate = 8000;

    static constexpr std::int64_t largestSide = 16384;
    static constexpr std::int64_t highestFps = 240;
    // The frame rates a stream can be offered at (its refresh rate and frame rate limits).
    static constexpr std::int64_t lowestStreamFps = 24;
    static constexpr std::int64_t highestStreamFps = 60;
    static constexpr std::int64_t lowestBitrate = 1500;
    static constexpr std::int64_t highestBitrate = 40000;

    friend bool operator==(const CaptureRequest&, const CaptureRequest&) = default;
};

namespace CaptureGeometry {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// 1 or 2: the integer quotient of the fraction (a denominator below 1 counts as 1), 0 counting as 1.
std::uint16_t requestedScale(std::int64_t numerator, std::int64_t denominator);

// The size rounded to the nearest multiple of 16 within 320 ... 7680 by 200 ... 4320 (200 to 207 high
// giving 208).
PixelSize roundedSize(std::int64_t width, std::int64_t height);

// What a virtual display is negotiated with, and the host's side of the negotiation.
DisplayCapabilities capabilities(const CaptureRequest& request);
ServerQualityPolicy qualityPolicy(const CaptureRequest& request);

// The offer for the physical display of `hostWidth` x `hostHeight` pixels whose logical width is
// `reportedLogicalWidth` (none or not positive: half the pixel width), for a request `requestedWidth`
// pixels wide at `scale`; frame rate, codec and bitrate come from `negotiated`.
SessionOffer physicalDisplayOffer(std::int64_t hostWidth, std::int64_t hostHeight,
                                  std::optional<double> reportedLogicalWidth, std::int64_t requestedWidth,
                                  std::uint16_t scale, const SessionOffer& negotiated);

} // namespace CaptureGeometry

} // namespace orvant
