#include "platform/display/VirtualMonitorHost.h"
#include "platform/display/X11DisplayLink.h"
#include "platform/log/Logger.h"
#include "platform/x11/X11Monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <mutex>
#include <optional>

namespace orvant::display {
namespace {

constexpr Logger logger("local.orvant.platform", "Displays");

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The screen's size in millimetres at the density the server started with.
std::uint32_t millimetres(std::uint32_t pixels, std::uint16_t setupMillimetres, std::uint16_t setupPixels) {
    return std::max<std::uint32_t>(1, pixels * std::uint64_t{setupMillimetres} / std::max<std::uint16_t>(1, setupPixels));
}

xcb_void_cookie_t setScreenSize(x11::X11Connection& connection, ScreenSize size) {
    const xcb_screen_t& screen = connection.screen();
    return xcb_randr_set_screen_size_checked(
        connection.xcb(), connection.root(), static_cast<std::uint16_t>(size.width),
        static_cast<std::uint16_t>(size.height),
        millimetres(size.width, screen.width_in_millimeters, screen.width_in_pixels),
        millimetres(size.height, screen.height_in_millimeters, screen.height_in_pixels));
}

bool succeeded(x11::X11Connection& connection, xcb_void_cookie_t request) {
    return !x11::X11Reply<xcb_generic_error_t>(xcb_request_check(connection.xcb(), request));
}

// libxcb 1.15 miscomputes the length of RRSetMonitor and the server drops the connection, so this one
// request goes through Xlib.
void defineMonitor(x11::X11Connection& connection, xcb_atom_t name, const x11::X11Rect& bounds,
                   const VirtualMonitorRequest& request) {
    XRRMonitorInfo* info = XRRAllocateMonitor(connection.xlib(), 0);
    info->name = name;
    info->primary = False;
    info->automatic = False;
    info->x = bounds.x;
    info->y = bounds.y;
    info->width = static_cast<int>(bounds.width);
    info->height = static_cast<int>(bounds.height);
    info->mwidth = static_cast<int>(request.widthMillimetres);
    info->mheight = static_cast<int>(request.heightMillimetres);
    XRRSetMonitor(connection.xlib(), connection.root(), info);
    XRRFreeMonitors(info);
}

bool listsMonitor(const std::vector<x11::X11Monitor>& monitors, xcb_atom_t name, const x11::X11Rect& bounds) {
    auto found = x11::monitorWithID(monitors, name);
    return found && found->bounds == bounds;
}

class RandRVirtualMonitorHost final : public VirtualMonitorHost {
public:
    bool isAvailable() override {
        auto link = displaysLink();
        return link && link->hasMonitors;
    }

    VirtualMonitor add(const VirtualMonitorRequest& request) override {
        auto link = displaysLink();
        if (!link || !link->hasMonitors) {
            throw VirtualMonitorError(VirtualMonitorErrorCase::refused);
        }
        x11::X11Connection& connection = *link->connection;
        xcb_connection_t* xcb = connection.xcb();
        std::lock_guard guard(layoutLock_);

        // One round trip: the size limits, the screen's size, the monitors and the name's atom.
        auto rangeCookie = xcb_randr_get_screen_size_range(xcb, connection.root());
        auto geometryCookie = xcb_get_geometry(xcb, connection.root());
        x11::X11MonitorQuery query(connection);
        auto nameCookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(request.name.size()),
                                          request.name.data());
        auto range = connection.reply(xcb_randr_get_screen_size_range_reply, rangeCookie, "RRGetScreenSizeRange");
        auto geometry = connection.reply(xcb_get_geometry_reply, geometryCookie, "GetGeometry");
        const std::vector<x11::X11Monitor> monitors = query.monitors();
        const xcb_atom_t name = connection.reply(xcb_intern_atom_reply, nameCookie, "InternAtom")->atom;
        if (x11::monitorWithID(monitors, name)) {
            throw VirtualMonitorError(VirtualMonitorErrorCase::refused);
        }

        // Right of everything else, at the top.
        std::int64_t left = 0;
        for (const auto& monitor : monitors) {
            left = std::max(left, monitor.bounds.right());
        }
        const x11::X11Rect bounds{static_cast<std::int32_t>(left), 0, request.width, request.height};
        const ScreenSize before{geometry->width, geometry->height};
        const std::int64_t neededWidth = std::max<std::int64_t>(before.width, bounds.right());
        const std::int64_t neededHeight = std::max<std::int64_t>(before.height, bounds.bottom());
        if (neededWidth > range->max_width || neededHeight > range->max_height) {
            throw VirtualMonitorError(VirtualMonitorErrorCase::noRoom);
        }
        const ScreenSize grown{static_cast<std::uint32_t>(neededWidth), static_cast<std::uint32_t>(neededHeight)};
        const bool grows = grown.width != before.width || grown.height != before.height;

        // A second round trip applies and checks: the new size, the monitor, and the list that should show it.
        xcb_void_cookie_t resize{};
        if (grows) {
            resize = setScreenSize(connection, grown);
        }
        defineMonitor(connection, name, bounds, request);
        x11::X11MonitorQuery check(connection);
        XSync(connection.xlib(), False);
        const bool resized = !grows || succeeded(connection, resize);
        const std::vector<x11::X11Monitor> after = check.monitors();
        const bool shown = listsMonitor(after, name, bounds);
        if (!resized || !shown) {
            logger.error("the X server refused the monitor {}x{} at {},{} (screen {}x{})", bounds.width,
                         bounds.height, bounds.x, bounds.y, grown.width, grown.height);
            if (x11::monitorWithID(after, name)) {
                XRRDeleteMonitor(connection.xlib(), connection.root(), name);
            }
            if (grows && resized) {
                succeeded(connection, setScreenSize(connection, before));
            }
            XSync(connection.xlib(), False);
            throw VirtualMonitorError(VirtualMonitorErrorCase::refused);
        }
        if (liveMonitors_++ == 0) {
            sizeBeforeOurs_ = before;
        }
        return {name, bounds};
    }

    void remove(const VirtualMonitor& monitor) noexcept override {
        auto link = displaysLink();
        if (!link) {
            return;
        }
        x11::X11Connection& connection = *link->connection;
        std::lock_guard guard(layoutLock_);
        const std::optional<ScreenSize> floor = sizeBeforeOurs_;
        if (liveMonitors_ > 0 && --liveMonitors_ == 0) {
            sizeBeforeOurs_.reset();
        }
        try {
            // One round trip removes the monitor and reads what is left; a second shrinks the screen to it,
            // completed before the caller goes on, so whatever it does next sees the screen as it is.
            XRRDeleteMonitor(connection.xlib(), connection.root(), monitor.displayID);
            auto geometryCookie = xcb_get_geometry(connection.xcb(), connection.root());
            x11::X11MonitorQuery query(connection);
            XSync(connection.xlib(), False);
            auto geometry = connection.reply(xcb_get_geometry_reply, geometryCookie, "GetGeometry");
            ScreenSize needed = floor.value_or(ScreenSize{1, 1});
            for (const auto& left : query.monitors()) {
                needed.width = std::max<std::uint32_t>(needed.width, static_cast<std::uint32_t>(left.bounds.right()));
                needed.height = std::max<std::uint32_t>(needed.height, static_cast<std::uint32_t>(left.bounds.bottom()));
            }
            // Shrinks only: space someone else took after us stays.
            const ScreenSize shrunk{std::min<std::uint32_t>(needed.width, geometry->width),
                                    std::min<std::uint32_t>(needed.height, geometry->height)};
            if ((shrunk.width != geometry->width || shrunk.height != geometry->height) &&
                !succeeded(connection, setScreenSize(connection, shrunk))) {
                logger.error("the X server kept the screen at {}x{} after a monitor went", geometry->width,
                             geometry->height);
            }
        } catch (const x11::X11Error& error) {
            logger.error("removing monitor {}: {}", monitor.displayID, error.what());
        }
    }

private:
    // Serialises changes of the screen's layout, each of which reads the monitors and changes the screen by
    // what it read. It is held across those X requests on purpose; nothing under it calls back into us.
    std::mutex layoutLock_;
    std::size_t liveMonitors_ = 0;
    // The screen's size before the first of our live monitors: removal never shrinks it below that.
    std::optional<ScreenSize> sizeBeforeOurs_;
};

} // namespace

VirtualMonitorHost& VirtualMonitorHost::system() {
    static RandRVirtualMonitorHost host;
    return host;
}

} // namespace orvant::display
