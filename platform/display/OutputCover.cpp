/*
 * Checks the shown CRTCs one condition after another and returns the first obstacle as text for a
 * log, or nothing when the single output can be grown.
 */
#include "platform/display/OutputCover.h"

#include <fmt/format.h>

namespace orvant::display {

std::optional<std::string> whyNoOutputCanCover(const std::vector<ShownCrtc>& shown) {
    // Also refuses an empty list, which front() below relies on.
    if (shown.size() != 1) {
        return fmt::format("{} outputs are shown, and only a single one is grown over the screen",
                           shown.size());
    }
    const ShownCrtc& crtc = shown.front();
    if (crtc.x != 0 || crtc.y != 0) {
        return fmt::format("the output is placed at {},{} rather than at the screen's origin", crtc.x,
                           crtc.y);
    }
    // 1 is RandR's unrotated bit; any other value turns or reflects.
    if (crtc.rotation != 1) {
        return std::string("the output is turned or reflected");
    }
    // One nonzero dimension is enough to count as a monitor.
    for (const ShownOutput& output : crtc.outputs) {
        if (output.widthMillimetres != 0 || output.heightMillimetres != 0) {
            return fmt::format("output {} is a monitor of {}x{} mm, whose mode stays as it is", output.name,
                               output.widthMillimetres, output.heightMillimetres);
        }
    }
    return std::nullopt;
}

} // namespace orvant::display
