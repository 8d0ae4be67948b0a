#include "platform/x11/X11Monitors.h"

#include <algorithm>

namespace orvant::x11 {

X11MonitorQuery::X11MonitorQuery(const X11Connection& connection)
    : connection_(connection)
    , cookie_(xcb_randr_get_monitors(connection.xcb(), connection.root(), 1)) {}

std::vector<X11Monitor> X11MonitorQuery::monitors() {
    auto answer = connection_.reply(xcb_randr_get_monitors_reply, cookie_, "RRGetMonitors");
    std::vector<X11Monitor> result;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        result.push_back({info.name, {info.x, info.y, info.width, info.height}, info.primary != 0, info.nOutput > 0});
    }
    return result;
}

std::optional<X11Monitor> mainMonitor(const std::vector<X11Monitor>& monitors) {
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    if (primary != monitors.end()) {
        return *primary;
    }
    auto shown = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.onOutput; });
    if (shown != monitors.end()) {
        return *shown;
    }
    if (monitors.empty()) {
        return std::nullopt;
    }
    return monitors.front();
}

std::optional<X11Monitor> monitorWithID(const std::vector<X11Monitor>& monitors, std::uint32_t displayID) {
    auto found = std::find_if(monitors.begin(), monitors.end(),
                              [displayID](const auto& m) { return m.displayID == displayID; });
    if (found == monitors.end()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace orvant::x11
