/*
 * Reads the screen's monitor list from RandR and picks monitors out of it by role or by ID. The
 * selection functions return copies, so a result stays valid after the list is gone.
 */
#include "platform/x11/X11Monitors.h"

#include <algorithm>
#include <string>

namespace orvant::x11 {

// The 1 asks for active monitors only. The query keeps a reference, so the connection must outlive
// it.
X11MonitorQuery::X11MonitorQuery(const X11Connection& connection)
    : connection_(connection)
    , cookie_(xcb_randr_get_monitors(connection.xcb(), connection.root(), 1)) {}

// Collects the reply to the constructor's request. A cookie's reply can be taken once, so call
// this once per query.
std::vector<X11Monitor> X11MonitorQuery::monitors() {
    auto answer = connection_.reply(xcb_randr_get_monitors_reply, cookie_, "RRGetMonitors");
    std::vector<X11Monitor> result;
    // Entries vary in length because each carries its own output list; the iterator must do the
    // stepping, not pointer arithmetic.
    for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        result.push_back({info.name, {info.x, info.y, info.width, info.height}, info.primary != 0, info.nOutput > 0,
                          info.width_in_millimeters, info.height_in_millimeters});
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

std::optional<X11Monitor> findMonitor(const X11Connection& connection, const std::vector<X11Monitor>& monitors,
                                      std::uint32_t displayID) {
    if (auto found = monitorWithID(monitors, displayID)) {
        return found;
    }
    // Turns the ID back into a name, toggles the suffix and looks up the other name's atom: "DP-1"
    // leads to "DP-1 (Orvant)" and the reverse. An X11Error from either request gives none.
    try {
        auto named = connection.reply(xcb_get_atom_name_reply, xcb_get_atom_name(connection.xcb(), displayID),
                                      "GetAtomName");
        std::string name(xcb_get_atom_name_name(named.get()),
                         static_cast<std::size_t>(xcb_get_atom_name_name_length(named.get())));
        if (name.ends_with(standInSuffix)) {
            name.resize(name.size() - standInSuffix.size());
        } else {
            name += standInSuffix;
        }
        // The 1 means "only if it exists": an unknown name yields XCB_ATOM_NONE instead of
        // creating an atom on the server.
        auto partner = connection.reply(
            xcb_intern_atom_reply,
            xcb_intern_atom(connection.xcb(), 1, static_cast<std::uint16_t>(name.size()), name.data()), "InternAtom");
        if (partner->atom == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        return monitorWithID(monitors, partner->atom);
    } catch (const X11Error&) {
        // Not an atom: no display ever had this ID.
        return std::nullopt;
    }
}

} // namespace orvant::x11
