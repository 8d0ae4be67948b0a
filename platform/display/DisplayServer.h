#pragma once

#include "platform/display/ShareableDisplay.h"

#include <cstdint>
#include <vector>

namespace orvant::display {

// The main display as the desktop reports it, before any capture is set up. On X the mode's size and the
// pixel size are both the main monitor's; without monitors the pixel size is the whole screen's.
struct MainDisplay {
    std::uint32_t displayID = 0;
    std::uint32_t modeWidth = 0;
    std::uint32_t modeHeight = 0;
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
};

// The displays of the desktop.
class DisplayServer {
public:
    virtual ~DisplayServer() = default;

    // The primary monitor, else the first shown on an output, else the first; zeros for what cannot be read.
    virtual MainDisplay mainDisplay() = 0;
    // Every monitor of the screen, virtual ones included. Throws when the list cannot be read.
    virtual std::vector<ShareableDisplay> shareableDisplays() = 0;

    // The displays of the process's display ($DISPLAY), connected on first use.
    static DisplayServer& system();
};

} // namespace orvant::display
