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

enum class VirtualMonitorErrorCase { noRoom, refused };

class VirtualMonitorError : public OrvantError<VirtualMonitorError, VirtualMonitorErrorCase> {
public:
    static constexpr CaseTexts<Case, 2> texts{{
        "the screen cannot grow to hold the monitor",
        "the display server refused the monitor",
    }};
    using OrvantError::OrvantError;
};

// Monitors of our own in the one X screen: each is placed beside the others, the screen grows to hold it,
// and removing it shrinks the screen back as far as nothing else needs the space.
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
