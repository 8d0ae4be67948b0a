#pragma once

#include "platform/x11/X11Rect.h"
#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant::display {

struct VirtualMonitorRequest {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t widthMillimetres = 0;
    std::uint32_t heightMillimetres = 0;
};

// A monitor this process added to the screen.
struct VirtualMonitor {
    std::uint32_t displayID = 0;
    x11::X11Rect bounds;
};

enum class VirtualMonitorErrorCase { noRoom, refused, pointerCannotEnter };

class VirtualMonitorError : public OrvantError<VirtualMonitorError, VirtualMonitorErrorCase> {
public:
    static constexpr CaseTexts<Case, 3> texts{{
        "the screen cannot grow to hold the monitor",
        "the display server refused the monitor",
        "the pointer could not enter the monitor",
    }};
    using OrvantError::OrvantError;
};

// Monitors of our own in the one X screen: each is placed beside the others, the screen grows to hold it,
// and removing it shrinks the screen back as far as nothing else needs the space. The server keeps the
// pointer inside the outputs' areas, so while monitors of ours live the one output of the screen is shown
// at the whole screen's size and a monitor of ours stands in for the output's own (see standInSuffix);
// that is done only to an output without a physical size (a virtual framebuffer's), never to a real
// panel, and otherwise the monitor is refused (pointerCannotEnter). The last removal puts the output's
// mode and monitor back.
class VirtualMonitorHost {
public:
    virtual ~VirtualMonitorHost() = default;

    // Whether the display server can hold monitors without outputs.
    virtual bool isAvailable() = 0;
    // Throws VirtualMonitorError.
    virtual VirtualMonitor add(const VirtualMonitorRequest& request) = 0;
    virtual void remove(const VirtualMonitor& monitor) noexcept = 0;

    // The host of the process's display ($DISPLAY), connected on first use.
    static VirtualMonitorHost& system();
};

} // namespace orvant::display
