#pragma once

#include <cstdint>

namespace orvant {

// What the host is willing to send. Clamps instead of failing: 1 to 60 frames per second, at least 1000 kbps.
class ServerQualityPolicy {
public:
    ServerQualityPolicy(std::uint16_t maximumFramesPerSecond, std::uint32_t preferredBitrateKbps);

    std::uint16_t maximumFramesPerSecond() const noexcept { return maximumFramesPerSecond_; }
    std::uint32_t preferredBitrateKbps() const noexcept { return preferredBitrateKbps_; }

    friend bool operator==(const ServerQualityPolicy&, const ServerQualityPolicy&) = default;

private:
    std::uint16_t maximumFramesPerSecond_;
    std::uint32_t preferredBitrateKbps_;
};

} // namespace orvant
