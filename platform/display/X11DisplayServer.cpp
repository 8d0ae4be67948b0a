#include "platform/display/DisplayServer.h"
#include "platform/display/X11DisplayLink.h"
#include "platform/x11/X11Monitors.h"

namespace orvant::display {
namespace {

ShareableDisplay shareable(const x11::X11Monitor& monitor) {
    return {monitor.displayID, monitor.bounds};
}

class X11DisplayServer final : public DisplayServer {
public:
    MainDisplay mainDisplay() override {
        auto link = displaysLink();
        if (!link) {
            return {};
        }
        x11::X11Connection& connection = *link->connection;
        auto geometryCookie = xcb_get_geometry(connection.xcb(), connection.root());
        MainDisplay main;
        if (link->hasMonitors) {
            try {
                if (auto monitor = x11::mainMonitor(x11::X11MonitorQuery(connection).monitors())) {
                    main = {monitor->displayID, monitor->bounds.width, monitor->bounds.height,
                            monitor->bounds.width, monitor->bounds.height};
                }
            } catch (const x11::X11Error&) {
                // The screen's size below still stands for the main display.
            }
        }
        try {
            auto geometry = connection.reply(xcb_get_geometry_reply, geometryCookie, "GetGeometry");
            if (main.displayID == 0) {
                main.pixelWidth = geometry->width;
                main.pixelHeight = geometry->height;
            }
        } catch (const x11::X11Error&) {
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
            displays.push_back(shareable(monitor));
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
