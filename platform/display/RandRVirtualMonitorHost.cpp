#include "platform/display/OutputCover.h"
#include "platform/display/VirtualMonitorHost.h"
#include "platform/display/X11DisplayLink.h"
#include "platform/log/Logger.h"
#include "platform/x11/X11Monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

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

struct MonitorDefinition {
    xcb_atom_t name = XCB_ATOM_NONE;
    x11::X11Rect bounds;
    std::uint32_t widthMillimetres = 0;
    std::uint32_t heightMillimetres = 0;
    bool primary = false;
    std::vector<xcb_randr_output_t> outputs;
};

// libxcb 1.15 miscomputes the length of RRSetMonitor and the server drops the connection, so this one
// request goes through Xlib.
void defineMonitor(x11::X11Connection& connection, const MonitorDefinition& definition) {
    XRRMonitorInfo* info = XRRAllocateMonitor(connection.xlib(), static_cast<int>(definition.outputs.size()));
    info->name = definition.name;
    info->primary = definition.primary ? True : False;
    info->automatic = False;
    info->x = definition.bounds.x;
    info->y = definition.bounds.y;
    info->width = static_cast<int>(definition.bounds.width);
    info->height = static_cast<int>(definition.bounds.height);
    info->mwidth = static_cast<int>(definition.widthMillimetres);
    info->mheight = static_cast<int>(definition.heightMillimetres);
    for (std::size_t i = 0; i < definition.outputs.size(); ++i) {
        info->outputs[i] = definition.outputs[i];
    }
    XRRSetMonitor(connection.xlib(), connection.root(), info);
    XRRFreeMonitors(info);
}

// The one CRTC of the screen, shown at the whole screen's size while monitors of ours live, so that the
// pointer, which the server keeps inside the CRTCs' areas, can enter them.
struct Cover {
    xcb_randr_crtc_t crtc = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::vector<xcb_randr_output_t> outputs;
    xcb_randr_mode_t originalMode = 0;
    // The original mode's frames per second, which the grown mode keeps; 0 when it has none (Xvfb's).
    double refreshRate = 0;
    xcb_randr_mode_t grownMode = 0;
    // Monitors of ours in place of the outputs' own, which would grow with the CRTC.
    std::vector<MonitorDefinition> standIns;
};

// How the screen's one output is grown over monitors of ours, read from the server; refused
// (pointerCannotEnter, with the reason logged) where whyNoOutputCanCover finds a reason.
Cover planCover(x11::X11Connection& connection, const std::vector<x11::X11Monitor>& monitors) {
    xcb_connection_t* xcb = connection.xcb();
    auto resources = connection.reply(xcb_randr_get_screen_resources_current_reply,
                                      xcb_randr_get_screen_resources_current(xcb, connection.root()),
                                      "RRGetScreenResourcesCurrent");
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
    for (int i = 0; i < resources->num_crtcs; ++i) {
        crtcCookies.push_back(xcb_randr_get_crtc_info(xcb, crtcs[i], resources->config_timestamp));
    }
    std::vector<Cover> covers;
    for (std::size_t i = 0; i < crtcCookies.size(); ++i) {
        auto info = connection.reply(xcb_randr_get_crtc_info_reply, crtcCookies[i], "RRGetCrtcInfo");
        if (info->mode == XCB_NONE) {
            continue;
        }
        const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(info.get());
        Cover& cover = covers.emplace_back();
        cover.crtc = crtcs[i];
        cover.x = info->x;
        cover.y = info->y;
        cover.rotation = info->rotation;
        cover.outputs.assign(outputs, outputs + info->num_outputs);
        cover.originalMode = info->mode;
    }
    std::vector<std::vector<xcb_randr_get_output_info_cookie_t>> outputCookies;
    for (const Cover& cover : covers) {
        auto& cookies = outputCookies.emplace_back();
        for (const xcb_randr_output_t output : cover.outputs) {
            cookies.push_back(xcb_randr_get_output_info(xcb, output, resources->config_timestamp));
        }
    }
    std::vector<ShownCrtc> shown;
    for (std::size_t c = 0; c < covers.size(); ++c) {
        ShownCrtc& crtc = shown.emplace_back(ShownCrtc{covers[c].x, covers[c].y, covers[c].rotation, {}});
        for (const auto& cookie : outputCookies[c]) {
            auto info = connection.reply(xcb_randr_get_output_info_reply, cookie, "RRGetOutputInfo");
            crtc.outputs.push_back(
                {std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                             static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get()))),
                 info->mm_width, info->mm_height});
        }
    }
    if (auto why = whyNoOutputCanCover(shown)) {
        logger.error("no virtual monitor: the pointer could not enter it, because {}", *why);
        throw VirtualMonitorError(VirtualMonitorErrorCase::pointerCannotEnter);
    }

    Cover cover = std::move(covers.front());
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int i = 0; i < resources->num_modes; ++i) {
        const xcb_randr_mode_info_t& mode = modes[i];
        if (mode.id == cover.originalMode && mode.htotal != 0 && mode.vtotal != 0) {
            cover.refreshRate = static_cast<double>(mode.dot_clock) / (static_cast<double>(mode.htotal) * mode.vtotal);
        }
    }
    // The output's own monitor is named as the output; its stand-in takes its place, size and primary flag.
    const std::vector<ShownOutput>& outputs = shown.front().outputs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string& own = outputs[i].name;
        const std::string standIn = own + std::string(x11::standInSuffix);
        auto ownCookie = xcb_intern_atom(xcb, 1, static_cast<std::uint16_t>(own.size()), own.data());
        auto standInCookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(standIn.size()), standIn.data());
        const xcb_atom_t ownName = connection.reply(xcb_intern_atom_reply, ownCookie, "InternAtom")->atom;
        const xcb_atom_t name = connection.reply(xcb_intern_atom_reply, standInCookie, "InternAtom")->atom;
        if (auto monitor = x11::monitorWithID(monitors, ownName)) {
            cover.standIns.push_back({name, monitor->bounds, monitor->widthMillimetres, monitor->heightMillimetres,
                                      monitor->primary, {cover.outputs[i]}});
        }
    }
    return cover;
}

// Shows `mode` on the cover's CRTC where it was, as it was turned, on its outputs.
bool showMode(x11::X11Connection& connection, const Cover& cover, xcb_randr_mode_t mode) {
    xcb_connection_t* xcb = connection.xcb();
    auto resources = connection.reply(xcb_randr_get_screen_resources_current_reply,
                                      xcb_randr_get_screen_resources_current(xcb, connection.root()),
                                      "RRGetScreenResourcesCurrent");
    auto status = connection.reply(
        xcb_randr_set_crtc_config_reply,
        xcb_randr_set_crtc_config(xcb, cover.crtc, XCB_CURRENT_TIME, resources->config_timestamp, cover.x, cover.y,
                                  mode, cover.rotation, static_cast<std::uint32_t>(cover.outputs.size()),
                                  cover.outputs.data()),
        "RRSetCrtcConfig");
    return status->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

void dropMode(x11::X11Connection& connection, const Cover& cover, xcb_randr_mode_t mode) {
    for (const xcb_randr_output_t output : cover.outputs) {
        succeeded(connection, xcb_randr_delete_output_mode_checked(connection.xcb(), output, mode));
    }
    succeeded(connection, xcb_randr_destroy_mode_checked(connection.xcb(), mode));
}

// Shows the cover's CRTC at `size` in a mode made for it, and drops the mode it showed before.
bool grow(x11::X11Connection& connection, Cover& cover, ScreenSize size) {
    static std::atomic<unsigned> made{0};
    // A name of its own: a mode left behind by a process that died must not stand in the way.
    const std::string name = fmt::format("orvant-cover-{}x{}-{}-{}", size.width, size.height, getpid(), made++);
    xcb_randr_mode_info_t mode{};
    mode.width = static_cast<std::uint16_t>(size.width);
    mode.height = static_cast<std::uint16_t>(size.height);
    mode.dot_clock = static_cast<std::uint32_t>(
        std::min<double>(std::lround(cover.refreshRate * size.width * size.height), UINT32_MAX));
    mode.hsync_start = mode.hsync_end = mode.htotal = mode.width;
    mode.vsync_start = mode.vsync_end = mode.vtotal = mode.height;
    mode.name_len = static_cast<std::uint16_t>(name.size());
    xcb_connection_t* xcb = connection.xcb();
    const xcb_randr_mode_t grown =
        connection
            .reply(xcb_randr_create_mode_reply,
                   xcb_randr_create_mode(xcb, connection.root(), mode, mode.name_len, name.data()), "RRCreateMode")
            ->mode;
    bool added = true;
    for (const xcb_randr_output_t output : cover.outputs) {
        added = succeeded(connection, xcb_randr_add_output_mode_checked(xcb, output, grown)) && added;
    }
    if (!added || !showMode(connection, cover, grown)) {
        dropMode(connection, cover, grown);
        return false;
    }
    if (cover.grownMode != XCB_NONE) {
        dropMode(connection, cover, cover.grownMode);
    }
    cover.grownMode = grown;
    return true;
}

// The CRTC's mode and the outputs' own monitors as they were; the mode made for the cover goes.
void restore(x11::X11Connection& connection, const Cover& cover) {
    if (!showMode(connection, cover, cover.originalMode)) {
        logger.error("the X server kept the grown output after the last virtual monitor went");
    }
    for (const MonitorDefinition& standIn : cover.standIns) {
        XRRDeleteMonitor(connection.xlib(), connection.root(), standIn.name);
    }
    XSync(connection.xlib(), False);
    if (cover.grownMode != XCB_NONE) {
        dropMode(connection, cover, cover.grownMode);
    }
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
        // The first of our monitors decides how the output covers them; the others grow the same cover.
        std::optional<Cover> planned;
        if (!cover_) {
            planned = planCover(connection, monitors);
        }
        Cover& cover = cover_ ? *cover_ : *planned;

        // The screen grows before the CRTC, which must fit inside it; the stand-ins take the outputs'
        // places before the outputs' own monitors would grow with the CRTC.
        bool resized = false;
        bool covered = false;
        try {
            resized = !grows || succeeded(connection, setScreenSize(connection, grown));
            if (resized && planned) {
                for (const MonitorDefinition& standIn : cover.standIns) {
                    defineMonitor(connection, standIn);
                }
            }
            covered = resized && grow(connection, cover, grown);
            if (covered) {
                defineMonitor(connection,
                              {name, bounds, request.widthMillimetres, request.heightMillimetres, false, {}});
            }
            x11::X11MonitorQuery check(connection);
            XSync(connection.xlib(), False);
            if (covered && listsMonitor(check.monitors(), name, bounds)) {
                if (planned) {
                    cover_ = std::move(planned);
                }
                if (liveMonitors_++ == 0) {
                    sizeBeforeOurs_ = before;
                }
                return {name, bounds};
            }
        } catch (const x11::X11Error& error) {
            logger.error("adding a monitor: {}", error.what());
        }
        logger.error("the X server refused the monitor {}x{} at {},{} (screen {}x{}{})", bounds.width, bounds.height,
                     bounds.x, bounds.y, grown.width, grown.height,
                     !resized ? ", not grown" : !covered ? ", output not grown" : "");
        try {
            // Whatever was done goes again, in the opposite order.
            if (covered) {
                XRRDeleteMonitor(connection.xlib(), connection.root(), name);
            }
            if (planned && resized) {
                restore(connection, cover);
            } else if (covered && grows) {
                grow(connection, cover, before);
            }
            if (grows && resized) {
                succeeded(connection, setScreenSize(connection, before));
            }
            XSync(connection.xlib(), False);
        } catch (const x11::X11Error& error) {
            logger.error("undoing a refused monitor: {}", error.what());
        }
        throw VirtualMonitorError(VirtualMonitorErrorCase::refused);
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
            // The monitor goes and, with the last of ours, the output's mode and monitor come back. Then one
            // round trip reads what is left and a second shrinks the screen to it, completed before the
            // caller goes on, so whatever it does next sees the screen as it is.
            XRRDeleteMonitor(connection.xlib(), connection.root(), monitor.displayID);
            if (liveMonitors_ == 0 && cover_) {
                const Cover cover = *std::exchange(cover_, std::nullopt);
                restore(connection, cover);
            }
            auto geometryCookie = xcb_get_geometry(connection.xcb(), connection.root());
            x11::X11MonitorQuery query(connection);
            XSync(connection.xlib(), False);
            auto geometry = connection.reply(xcb_get_geometry_reply, geometryCookie, "GetGeometry");
            ScreenSize needed = floor.value_or(ScreenSize{1, 1});
            for (const auto& left : query.monitors()) {
                needed.width = std::max<std::uint32_t>(needed.width, static_cast<std::uint32_t>(left.bounds.right()));
                needed.height = std::max<std::uint32_t>(needed.height, static_cast<std::uint32_t>(left.bounds.bottom()));
            }
            // Shrinks only: space someone else took after us stays. The CRTC that still covers monitors of
            // ours shrinks first, as it must fit inside the screen.
            const ScreenSize shrunk{std::min<std::uint32_t>(needed.width, geometry->width),
                                    std::min<std::uint32_t>(needed.height, geometry->height)};
            if ((shrunk.width != geometry->width || shrunk.height != geometry->height) &&
                !((!cover_ || grow(connection, *cover_, shrunk)) &&
                  succeeded(connection, setScreenSize(connection, shrunk)))) {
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
    // How the output covers our live monitors; none while there are none.
    std::optional<Cover> cover_;
};

} // namespace

VirtualMonitorHost& VirtualMonitorHost::system() {
    static RandRVirtualMonitorHost host;
    return host;
}

} // namespace orvant::display
