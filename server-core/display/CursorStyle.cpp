/*
 * Turns a cursor into a CSS keyword, by its name first and by its shape after that. The name has
 * to match a table entry exactly, case included; an empty or unknown one falls through to the size
 * and hot-spot rules. Those end in "default", so there is always a keyword. The results are views
 * of string literals and stay valid for the whole run.
 */
#include "server-core/display/CursorStyle.h"

#include <array>
#include <utility>

namespace orvant {
namespace {

// Names of the X cursor font and of the freedesktop cursor themes, with the keyword each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> namedStyles{{
    {"left_ptr", "default"},
    {"default", "default"},
    {"arrow", "default"},
    {"top_left_arrow", "default"},
    {"hand", "pointer"},
    {"hand1", "pointer"},
    {"hand2", "pointer"},
    {"pointer", "pointer"},
    {"pointing_hand", "pointer"},
    {"xterm", "text"},
    {"text", "text"},
    {"ibeam", "text"},
    {"sb_h_double_arrow", "ew-resize"},
    {"h_double_arrow", "ew-resize"},
    {"ew-resize", "ew-resize"},
    {"col-resize", "ew-resize"},
    {"size_hor", "ew-resize"},
    {"left_side", "ew-resize"},
    {"right_side", "ew-resize"},
    {"e-resize", "ew-resize"},
    {"w-resize", "ew-resize"},
    {"sb_v_double_arrow", "ns-resize"},
    {"v_double_arrow", "ns-resize"},
    {"ns-resize", "ns-resize"},
    {"row-resize", "ns-resize"},
    {"size_ver", "ns-resize"},
    {"top_side", "ns-resize"},
    {"bottom_side", "ns-resize"},
    {"n-resize", "ns-resize"},
    {"s-resize", "ns-resize"},
    {"crosshair", "crosshair"},
    {"cross", "crosshair"},
    {"tcross", "crosshair"},
    {"cross_reverse", "crosshair"},
    {"grab", "grab"},
    {"openhand", "grab"},
    {"grabbing", "grab"},
    {"closedhand", "grab"},
}};

// The first rule that fits wins, so the order counts. With the hot spot at (12, 11), a 24 by 24
// cursor is "text", while a 48 by 48 one fails that size test and becomes "ns-resize".
std::string_view styleBySizeAndHotSpot(int width, int height, double hotX, double hotY) {
    if ((hotX == 12 && hotY == 8) || (width == 32 && height == 32 && hotX == 12 && hotY <= 10)) {
        return "pointer";
    }
    if (width < 25 && height < 25 && hotX >= 10 && hotX <= 13 && hotY >= 10 && hotY <= 13) {
        return "text";
    }
    if (hotX == 15 && hotY == 12) {
        return "ew-resize";
    }
    if (hotX == 12 && (hotY == 11 || hotY == 13 || hotY == 14)) {
        return "ns-resize";
    }
    if (hotX == 15 && hotY == 16) {
        return "grab";
    }
    return "default";
}

} // namespace

std::string_view classifyCursorStyle(int width, int height, double hotX, double hotY, std::string_view name) {
    for (const auto& [known, style] : namedStyles) {
        if (name == known) {
            return style;
        }
    }
    return styleBySizeAndHotSpot(width, height, hotX, hotY);
}

} // namespace orvant
