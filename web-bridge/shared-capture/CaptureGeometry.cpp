/*
 * Turns a browser's requested size, scale and rates into the numbers a capture is negotiated with.
 * For a virtual display, capabilities and qualityPolicy describe the two sides of the negotiation,
 * with the size rounded by roundedSize and the scale reduced to 1 or 2. For a physical display,
 * physicalDisplayOffer derives a stream size from the host's own pixels and keeps the host's
 * aspect ratio. The functions hold no state, so they can be called in any order and from any
 * thread.
 */
#include "web-bridge/shared-capture/CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace orvant::CaptureGeometry {

namespace {

constexpr std::int64_t minimumWidth = 320;
constexpr std::int64_t maximumWidth = 7680;
constexpr std::int64_t minimumHeight = 200;
constexpr std::int64_t maximumHeight = 4320;

// For values of 0 or more: 1087 gives 1072, while 1088 stays 1088.
std::int64_t downTo16(std::int64_t value) {
    return value - value % 16;
}

} // namespace

std::uint16_t requestedScale(std::int64_t numerator, std::int64_t denominator) {
    // Integer division drops the fraction, so 3/2 gives 1 and 5/2 gives 2. The quotient is limited
    // to 2 before the cast, so a large one can't wrap in 16 bits.
    const std::int64_t quotient = numerator / std::max<std::int64_t>(denominator, 1);
    if (quotient <= 0)
        return 1;
    return static_cast<std::uint16_t>(std::min<std::int64_t>(quotient, 2));
}

PixelSize roundedSize(std::int64_t width, std::int64_t height) {
    // Adding half a step before rounding down gives the nearest multiple: 1366 becomes 1374, then
    // 1360.
    const std::int64_t w = width + 8;
    const std::int64_t h = height + 8;
    const std::int64_t pixelWidth = w < minimumWidth ? minimumWidth : w >= maximumWidth ? maximumWidth : downTo16(w);
    // The lower bound is tested 8 higher than for the width because 200 is no multiple of 16:
    // without it, a sum of 200 to 207 would round down to 192, below the minimum.
    const std::int64_t pixelHeight =
        h < minimumHeight + 8 ? minimumHeight : h >= maximumHeight ? maximumHeight : downTo16(h);
    return {static_cast<std::uint32_t>(pixelWidth), static_cast<std::uint32_t>(pixelHeight)};
}

DisplayCapabilities capabilities(const CaptureRequest& request) {
    const PixelSize size = roundedSize(request.width, request.height);
    DisplayCapabilities capabilities;
    capabilities.pixelWidth = size.width;
    capabilities.pixelHeight = size.height;
    capabilities.scaleNumerator = requestedScale(request.scaleNumerator, request.scaleDenominator);
    capabilities.scaleDenominator = 1;
    capabilities.refreshMilliHz = static_cast<std::uint32_t>(request.fps * 1000);
    capabilities.physicalWidthMicrometers = 300000;
    capabilities.physicalHeightMicrometers = 200000;
    capabilities.colorSpace = OVColorSpace::sRGB;
    capabilities.supportedCodecs = {VideoCodec::h264};
    capabilities.maximumBitrateKbps = static_cast<std::uint32_t>(request.bitrate);
    capabilities.maximumFramesPerSecond = static_cast<std::uint16_t>(request.fps);
    return capabilities;
}

ServerQualityPolicy qualityPolicy(const CaptureRequest& request) {
    const auto fps = static_cast<std::uint16_t>(request.fps == 0 ? 1 : std::min<std::int64_t>(request.fps, 60));
    const auto bitrate = static_cast<std::uint32_t>(std::max<std::int64_t>(request.bitrate, 1000));
    return ServerQualityPolicy(fps, bitrate);
}

SessionOffer physicalDisplayOffer(std::int64_t hostWidth, std::int64_t hostHeight,
                                  std::optional<double> reportedLogicalWidth, std::int64_t requestedWidth,
                                  std::uint16_t scale, const SessionOffer& negotiated) {
    const std::int64_t hostW = std::max<std::int64_t>(hostWidth, minimumWidth);
    const std::int64_t hostH = std::max<std::int64_t>(hostHeight, minimumHeight);
    const std::int64_t reqW = std::clamp<std::int64_t>(requestedWidth, minimumWidth, maximumWidth);
    double logical = reportedLogicalWidth.value_or(static_cast<double>(hostW) / 2);
    // Written as a negation so that NaN, which fails every comparison, also falls back to half the
    // host width.
    if (!(logical > 0))
        logical = static_cast<double>(hostW) / 2;
    const auto L = static_cast<std::int64_t>(logical);

    // Scale 2 takes all host pixels. Otherwise the request decides, kept between the logical width
    // and the host width where the display is large enough: host 3456, logical 1728 and request
    // 1920 give 1920, while a request of 1280 gives 1728.
    std::int64_t target = 0;
    if (scale == 2) {
        target = hostW;
    } else if (L >= 1280) {
        target = std::min(std::max(std::min(reqW, hostW), L), hostW);
    } else if (hostW < reqW) {
        target = hostW;
    } else if (requestedWidth > 1280) {
        target = std::min(std::max(reqW, L), hostW);
    } else {
        target = std::min<std::int64_t>(hostW, 1280);
    }
    // Rounding can go past the display, so the host width caps it: 1512 becomes 1520, then 1512
    // again.
    const std::int64_t pixelWidth = std::min(downTo16(target + 8), hostW);
    // The height follows the width already rounded, not the target. For a 3456 x 2234 host and a
    // width of 1920 this gives 1241, which the next step turns into 1248.
    const auto roundedHeight = static_cast<std::int64_t>(
        std::round(static_cast<double>(pixelWidth) / (static_cast<double>(hostW) / static_cast<double>(hostH))));
    const std::int64_t pixelHeight =
        roundedHeight + 8 < minimumHeight + 8 ? minimumHeight : std::min(downTo16(roundedHeight + 8), hostH);
    // The logical size is the pixel size divided by the scale, so the scale must not be 0;
    // requestedScale gives 1 or 2.
    return SessionOffer(static_cast<std::uint32_t>(pixelWidth), static_cast<std::uint32_t>(pixelHeight),
                        static_cast<std::uint32_t>(pixelWidth / scale),
                        static_cast<std::uint32_t>(std::max<std::int64_t>(pixelHeight / scale, 1)), scale,
                        negotiated.framesPerSecond(), negotiated.codec(), negotiated.bitrateKbps());
}

} // namespace orvant::CaptureGeometry
