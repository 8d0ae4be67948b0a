/*
 * Turns the viewer's capabilities and the host's policy into one session offer, or throws when no
 * offer fits.
 */
#include "protocol/CapabilityNegotiator.h"

#include "protocol/CapabilityNegotiationError.h"

#include <algorithm>

namespace orvant::CapabilityNegotiator {

SessionOffer offer(const DisplayCapabilities& capabilities, const ServerQualityPolicy& policy) {
    using Case = CapabilityNegotiationError::Case;
    // Comes before the divisions below, so invalid capabilities raise their own error first.
    capabilities.validate();
    const auto& codecs = capabilities.supportedCodecs;
    if (std::find(codecs.begin(), codecs.end(), VideoCodec::h264) == codecs.end()) {
        throw CapabilityNegotiationError(Case::noCommonCodec);
    }
    auto scale = static_cast<std::uint16_t>(capabilities.scaleNumerator / capabilities.scaleDenominator);
    // The logical size must be whole: at scale 2, 2560x1440 gives 1280x720, while a width of 2561
    // is refused.
    if (capabilities.pixelWidth % scale != 0 || capabilities.pixelHeight % scale != 0) {
        throw CapabilityNegotiationError(Case::nonIntegralLogicalSize);
    }
    // Rounds down, so 59940 mHz counts as 59 and the offered rate stays within the refresh rate.
    auto refreshHz = static_cast<std::uint16_t>(capabilities.refreshMilliHz / 1000);
    std::uint16_t framesPerSecond =
        std::min({refreshHz, capabilities.maximumFramesPerSecond, policy.maximumFramesPerSecond()});
    std::uint32_t bitrate = std::min(capabilities.maximumBitrateKbps, policy.preferredBitrateKbps());
    return SessionOffer(capabilities.pixelWidth, capabilities.pixelHeight, capabilities.pixelWidth / scale,
                        capabilities.pixelHeight / scale, scale, framesPerSecond, VideoCodec::h264, bitrate);
}

} // namespace orvant::CapabilityNegotiator
