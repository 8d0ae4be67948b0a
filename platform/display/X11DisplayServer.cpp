/*
 * Answers what the main display is and which displays can be captured, reading both from the X
 * server over the shared link at each call. The two differ in how they fail: mainDisplay logs and
 * returns what it has, while shareableDisplays throws, so that an empty list means a server
 * without monitors rather than a failed read.
 */
#include "platform/display/DisplayServer.h"
#include "platform/display/X11DisplayLink.h"
#include "platform/log/Logger.h"
#include "platform/x11/X11Monitors.h"

namespace orvant::display {
namespace {

constexpr Logger logger("local.orvant.platform", "Displays");

class X11DisplayServer final : public DisplayServer {
public:
    MainDisplay mainDisplay() override {
        auto link = displaysLink();
        if (!link) {
            return {};
        }
        x11::X11Connection& connection = *link->connection;
        // One round trip for the screen and its monitors.
        auto geometryCookie = xcb_get_geometry(connection.xcb(), connection.root());
        // Built after the geometry request went out and before its reply is awaited; stays empty
        // when the server is too old to list monitors.
        std::optional<x11::X11MonitorQuery> query;
        if (link->hasMonitors) {
            query.emplace(connection);
        }
        MainDisplay main;
        try {
            auto geometry = connection.reply(xcb_get_geometry_reply, geometryCookie, "GetGeometry");
            // The whole screen stands in until a main monitor is found, and remains the answer
            // when there is none or reading the monitors fails.
            main.pixelWidth = geometry->width;
            main.pixelHeight = geometry->height;
            if (auto monitor = query ? x11::mainMonitor(query->monitors()) : std::nullopt) {
                const x11::X11Rect& bounds = monitor->bounds;
                main = {monitor->displayID, bounds.width, bounds.height, bounds.width, bounds.height};
            }
        } catch (const x11::X11Error& error) {
            logger.error("cannot read the main display: {}", error.what());
        }
        return main;
    }

    std::vector<ShareableDisplay> shareableDisplays() override {
        auto link = displaysLink();
        if (!link) {
            throw x11::X11Error::noDisplay();
        }
        if (!link->hasMonitors) {
            throw x11::X11Error::extensionMissing("RANDR 1.5");
        }
        std::vector<ShareableDisplay> displays;
        for (const auto& monitor : x11::X11MonitorQuery(*link->connection).monitors()) {
            displays.push_back({monitor.displayID, monitor.bounds});
        }
        return displays;
    }
};

} // namespace

DisplayServer& DisplayServer::system() {
    static X11DisplayServer server;
    return server;
}

} // namespace orvant::display
