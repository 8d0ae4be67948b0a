#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvant::display {

// An output as RandR reports it; a size of 0 x 0 millimetres is an output without a physical monitor
// (a virtual framebuffer's, such as Xvfb's "screen").
struct ShownOutput {
    std::string name;
    std::uint32_t widthMillimetres = 0;
    std::uint32_t heightMillimetres = 0;
};

// A CRTC that shows a mode, where it is placed and how it is turned (RandR's rotation bits).
struct ShownCrtc {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t rotation = 1;
    std::vector<ShownOutput> outputs;
};

// Why these CRTCs cannot be covered by growing one over the whole screen, which is what lets the pointer
// into monitors of ours; none when they can: exactly one CRTC, at the origin, not turned, and none of its
// outputs a physical monitor (a real panel keeps its mode).
std::optional<std::string> whyNoOutputCanCover(const std::vector<ShownCrtc>& shown);

} // namespace orvant::display
