#pragma once

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Rect.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>
#include <xcb/randr.h>

namespace orvant::x11 {

// A display is a RandR monitor: a rectangle of the one X screen. Its ID is the atom of its name, which
// the server keeps unique and stable for as long as the monitor exists.
struct X11Monitor {
    std::uint32_t displayID = 0;
    X11Rect bounds;
    bool primary = false;
    // Shown on at least one output; a monitor without outputs is a virtual one (ours, for instance).
    bool onOutput = false;
    std::uint32_t widthMillimetres = 0;
    std::uint32_t heightMillimetres = 0;
};

// The active monitors. The request is sent at construction and read by monitors(), so a caller can send
// other requests in between and pay one round trip for all of them.
class X11MonitorQuery {
public:
    explicit X11MonitorQuery(const X11Connection& connection);
    std::vector<X11Monitor> monitors();

private:
    const X11Connection& connection_;
    xcb_randr_get_monitors_cookie_t cookie_;
};

// The primary monitor, else the first shown on an output, else the first; none when the screen has no
// monitor. The server lists monitors defined by clients before the outputs' own, so without the output
// rule a virtual monitor would become the main display.
std::optional<X11Monitor> mainMonitor(const std::vector<X11Monitor>& monitors);
std::optional<X11Monitor> monitorWithID(const std::vector<X11Monitor>& monitors, std::uint32_t displayID);

// While virtual monitors of ours live, the output that covers them shows a monitor of ours in place of its
// own, named after the output with this suffix (the server refuses a monitor named as an output). A
// display's ID therefore changes while they live and changes back after.
inline constexpr std::string_view standInSuffix = " (Orvant)";
// The monitor with this ID or, when none has it, the output's monitor or stand-in that takes its place, so
// that a session keeps its display across the change. Costs two round trips when the ID is not listed.
std::optional<X11Monitor> findMonitor(const X11Connection& connection, const std::vector<X11Monitor>& monitors,
                                      std::uint32_t displayID);

} // namespace orvant::x11
