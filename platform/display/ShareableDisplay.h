#pragma once

#include "platform/x11/X11Rect.h"

#include <cstdint>

namespace orvant::display {

// A display capture can show: a RandR monitor, identified by its name atom, at its place in the X screen.
struct ShareableDisplay {
    std::uint32_t displayID = 0;
    x11::X11Rect bounds;

    friend bool operator==(const ShareableDisplay&, const ShareableDisplay&) = default;
};

} // namespace orvant::display
