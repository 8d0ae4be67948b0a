/*
 * Makes room on the test display by switching its first shown output to a freshly made mode and
 * fitting the screen to it, then undoes this on destruction. The constructor first records the
 * screen size, mode, place and rotation that the way back needs. The order of setting the mode and
 * sizing the screen matters: the server demands that a shown output lies inside the screen, so the
 * mode goes first when shrinking and the screen goes first when growing back. The query methods
 * ask the server anew at each call, so tests see its present state.
 */
#include "platform/display/testing/ScreenWithRoom.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace orvant::display::testing {
namespace {

// Scales a length by the density the server announced at connection setup: 1920 pixels on a setup
// of 3840 pixels and 1016 mm give 508 mm. The product is formed in 64 bits so that it cannot
// overflow, and the division rounds down.
std::uint32_t millimetres(std::uint32_t pixels, std::uint16_t setupMillimetres, std::uint16_t setupPixels) {
    return static_cast<std::uint32_t>(std::uint64_t{pixels} * setupMillimetres / setupPixels);
}

} // namespace

ScreenWithRoom::ScreenWithRoom(std::uint32_t width, std::uint32_t height, std::int16_t left)
    : display_(x11::testing::TestDisplay::open())
    , connection_(&display_.connection()) {
    xcb_connection_t* xcb = connection_->xcb();
    connection_->reply(xcb_randr_query_version_reply, xcb_randr_query_version(xcb, 1, 6), "RRQueryVersion");
    // Must be read before anything changes, as the destructor returns to it.
    originalScreen_ = screen();
    auto resources = connection_->reply(xcb_randr_get_screen_resources_current_reply,
                                        xcb_randr_get_screen_resources_current(xcb, connection_->root()),
                                        "RRGetScreenResourcesCurrent");
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int i = 0; i < resources->num_outputs && crtc_ == 0; ++i) {
        auto info = connection_->reply(xcb_randr_get_output_info_reply,
                                       xcb_randr_get_output_info(xcb, outputs[i], resources->config_timestamp),
                                       "RRGetOutputInfo");
        // An output without a CRTC shows nothing; the first one that has a CRTC ends the loop.
        if (info->crtc != 0) {
            output_ = outputs[i];
            crtc_ = info->crtc;
        }
    }
    if (crtc_ == 0) {
        throw std::runtime_error("the test display shows no output");
    }
    auto crtc = connection_->reply(xcb_randr_get_crtc_info_reply,
                                   xcb_randr_get_crtc_info(xcb, crtc_, resources->config_timestamp), "RRGetCrtcInfo");
    originalMode_ = crtc->mode;
    rotation_ = crtc->rotation;
    originalX_ = crtc->x;
    originalY_ = crtc->y;

    // A name of its own: a mode left behind by a test that crashed must not stand in the way.
    static std::atomic<int> made{0};
    const std::string name = "orvant-room-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                             std::to_string(getpid()) + "-" + std::to_string(made++);
    xcb_randr_mode_info_t mode{};
    mode.width = static_cast<std::uint16_t>(width);
    mode.height = static_cast<std::uint16_t>(height);
    // No blanking: sync and totals equal the visible size, so the dot clock is just the pixels
    // times 60 frames, 1920 * 1080 * 60 = 124416000 for the default size.
    mode.dot_clock = width * height * 60;
    mode.hsync_start = mode.hsync_end = mode.htotal = mode.width;
    mode.vsync_start = mode.vsync_end = mode.vtotal = mode.height;
    mode.name_len = static_cast<std::uint16_t>(name.size());
    roomyMode_ = connection_
                     ->reply(xcb_randr_create_mode_reply,
                             xcb_randr_create_mode(xcb, connection_->root(), mode, mode.name_len, name.data()),
                             "RRCreateMode")
                     ->mode;
    // A CRTC can show a mode only on an output that lists it, so it is added before showMode.
    connection_->check(xcb_randr_add_output_mode_checked(xcb, output_, roomyMode_), "RRAddOutputMode");
    showMode(roomyMode_, left, 0);
    setScreenSize(width + static_cast<std::uint32_t>(left), height);
    physical_ = {left, 0, width, height};
}

ScreenWithRoom::~ScreenWithRoom() {
    try {
        setScreenSize(originalScreen_.width, originalScreen_.height);
        showMode(originalMode_, originalX_, originalY_);
        // The output must have stopped showing the mode and must drop it from its list before the
        // server agrees to destroy it.
        connection_->check(xcb_randr_delete_output_mode_checked(connection_->xcb(), output_, roomyMode_),
                           "RRDeleteOutputMode");
        connection_->check(xcb_randr_destroy_mode_checked(connection_->xcb(), roomyMode_), "RRDestroyMode");
    } catch (const std::exception&) {
        // The next test finds the display as this one left it.
    }
}

x11::X11Rect ScreenWithRoom::screen() const {
    auto geometry = connection_->reply(xcb_get_geometry_reply,
                                       xcb_get_geometry(connection_->xcb(), connection_->root()), "GetGeometry");
    return {0, 0, geometry->width, geometry->height};
}

std::vector<x11::X11Monitor> ScreenWithRoom::monitors() const {
    return x11::X11MonitorQuery(*connection_).monitors();
}

xcb_randr_mode_t ScreenWithRoom::shownMode() const {
    return connection_
        ->reply(xcb_randr_get_crtc_info_reply, xcb_randr_get_crtc_info(connection_->xcb(), crtc_, XCB_CURRENT_TIME),
                "RRGetCrtcInfo")
        ->mode;
}

std::vector<xcb_randr_mode_t> ScreenWithRoom::outputModes() const {
    auto info = connection_->reply(xcb_randr_get_output_info_reply,
                                   xcb_randr_get_output_info(connection_->xcb(), output_, XCB_CURRENT_TIME),
                                   "RRGetOutputInfo");
    // The array lies inside the reply, so it is copied out while info still owns the memory.
    const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(info.get());
    return {modes, modes + info->num_modes};
}

void ScreenWithRoom::showMode(xcb_randr_mode_t mode, std::int16_t x, std::int16_t y) const {
    xcb_connection_t* xcb = connection_->xcb();
    // Asked for anew each time: the request carries the configuration's timestamp, and the server
    // turns down one that is out of date.
    auto resources = connection_->reply(xcb_randr_get_screen_resources_current_reply,
                                        xcb_randr_get_screen_resources_current(xcb, connection_->root()),
                                        "RRGetScreenResourcesCurrent");
    auto status = connection_->reply(xcb_randr_set_crtc_config_reply,
                                     xcb_randr_set_crtc_config(xcb, crtc_, XCB_CURRENT_TIME, resources->config_timestamp,
                                                               x, y, mode, rotation_, 1, &output_),
                                     "RRSetCrtcConfig");
    // Such a refusal comes as a status in a normal reply, not as an X error, so it has to be
    // looked for here.
    if (status->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
        throw std::runtime_error("the test display refused a mode");
    }
}

void ScreenWithRoom::setScreenSize(std::uint32_t width, std::uint32_t height) const {
    const xcb_screen_t& screen = connection_->screen();
    connection_->check(xcb_randr_set_screen_size_checked(
                           connection_->xcb(), connection_->root(), static_cast<std::uint16_t>(width),
                           static_cast<std::uint16_t>(height),
                           millimetres(width, screen.width_in_millimeters, screen.width_in_pixels),
                           millimetres(height, screen.height_in_millimeters, screen.height_in_pixels)),
                       "RRSetScreenSize");
}

} // namespace orvant::display::testing
