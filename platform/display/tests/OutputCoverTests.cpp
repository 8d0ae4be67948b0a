/*
 * Runs a table of output layouts through whyNoOutputCanCover and compares the reason it gives,
 * where nullopt means that the output can be grown.
 */
#include "platform/display/OutputCover.h"

#include <gtest/gtest.h>

namespace orvant::display {
namespace {

// Layouts as RandR reports them: Xvfb's one output without a physical size, the virtual outputs of a dummy
// driver, and real panels, which must never have their mode changed.
TEST(OutputCover, OnlyOneUnturnedOutputWithoutAPhysicalSizeAtTheOriginIsGrown) {
    // The two numbers are the physical size in millimetres; 0 x 0 marks an output without one.
    const ShownOutput xvfb{"screen", 0, 0};
    const ShownOutput panel{"eDP-1", 309, 174};
    struct Case {
        const char* layout;
        std::vector<ShownCrtc> shown;
        std::optional<std::string> why;
    };
    // Each entry of a layout is one CRTC: x, y, rotation and its outputs. Clones share a CRTC and
    // count as one, so the two dummies pass while the side-by-side pair counts as 2. One panel
    // among clones is enough to refuse. Rotation 1 is upright, 2 a quarter turn, and 1 | 16
    // upright but mirrored.
    const Case cases[] = {
        {"Xvfb", {{0, 0, 1, {xvfb}}}, std::nullopt},
        {"two virtual outputs cloned", {{0, 0, 1, {{"DUMMY0", 0, 0}, {"DUMMY1", 0, 0}}}}, std::nullopt},
        {"a laptop panel",
         {{0, 0, 1, {panel}}},
         "output eDP-1 is a monitor of 309x174 mm, whose mode stays as it is"},
        {"a panel cloned on a virtual output",
         {{0, 0, 1, {xvfb, panel}}},
         "output eDP-1 is a monitor of 309x174 mm, whose mode stays as it is"},
        {"two outputs side by side",
         {{0, 0, 1, {xvfb}}, {1920, 0, 1, {{"DUMMY1", 0, 0}}}},
         "2 outputs are shown, and only a single one is grown over the screen"},
        {"nothing shown", {}, "0 outputs are shown, and only a single one is grown over the screen"},
        {"off the origin",
         {{16, 0, 1, {xvfb}}},
         "the output is placed at 16,0 rather than at the screen's origin"},
        {"turned left", {{0, 0, 2, {xvfb}}}, "the output is turned or reflected"},
        {"reflected", {{0, 0, 1 | 16, {xvfb}}}, "the output is turned or reflected"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whyNoOutputCanCover(c.shown), c.why) << c.layout;
    }
}

} // namespace
} // namespace orvant::display
