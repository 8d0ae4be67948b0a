#pragma once

#include <string_view>

namespace orvant {

// The CSS cursor keyword of a cursor. A theme name the desktop gives the cursor ("xterm", "hand2",
// "sb_h_double_arrow", ...) decides when it is a known one; otherwise the size and hot-spot rules do,
// with the hot spot compared exactly.
std::string_view classifyCursorStyle(int width, int height, double hotX, double hotY, std::string_view name = {});

} // namespace orvant
