#include "server-core/display/PhysicalDisplayOffer.h"

#include "platform/log/Logger.h"

#include <algorithm>
#include <cmath>

namespace orvant {

SessionOffer physicalDisplayOffer(const SessionOffer& offer, int displayPixelWidth, int displayPixelHeight) {
    static const Logger log("local.orvant.server", "Session");
    const std::int64_t hostWidth = std::max(displayPixelWidth, 320);
    const std::int64_t hostHeight = std::max(displayPixelHeight, 200);
    const std::int64_t width =
        offer.pixelWidth() < 320 ? 320 : std::min<std::int64_t>(offer.pixelWidth() / 2 * 2, hostWidth);
    const auto h = static_cast<std::int64_t>(std::round(
        static_cast<double>(width) / (static_cast<double>(hostWidth) / static_cast<double>(hostHeight))));
    const std::int64_t height = h < 200 ? 200 : std::min<std::int64_t>(h / 2 * 2, hostHeight);
    const std::uint16_t scale = offer.scaleFactor() >= 2 ? offer.scaleFactor() : 1;
    const std::int64_t logicalWidth = std::max<std::int64_t>(width / scale, 1);
    const std::int64_t logicalHeight = std::max<std::int64_t>(height / scale, 1);
    try {
        SessionOffer rebuilt(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                             static_cast<std::uint32_t>(logicalWidth),
                             static_cast<std::uint32_t>(logicalHeight), scale, offer.framesPerSecond(),
                             offer.codec(), offer.bitrateKbps());
        log.info("Physical display capture configured for native client: {}x{} (host: {}x{})", width, height,
                 hostWidth, hostHeight);
        return rebuilt;
    } catch (const std::exception&) {
        return offer;
    }
}

} // namespace orvant
