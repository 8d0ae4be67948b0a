#include "platform/power/x11/X11DisplayControl.h"

#include "platform/x11/X11Connection.h"

#include <optional>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xtest.h>

namespace orvant::power {

struct X11DisplayControl::State {
    std::shared_ptr<x11::X11Connection> connection;
    bool hasScreenSaver = false;
    bool hasDpms = false;
    bool hasTest = false;
    int blocks = 0;
    bool dpmsWasEnabled = false; // when the first block came

    // DPMS enabled and the display's power level; none without DPMS.
    std::optional<xcb_dpms_info_reply_t> dpms() const {
        if (!hasDpms)
            return std::nullopt;
        auto reply = connection->reply(xcb_dpms_info_reply, xcb_dpms_info(connection->xcb()), "DPMSInfo");
        return *reply;
    }

    void blockAdded() {
        if (blocks++ > 0)
            return;
        // The suspension holds the DPMS timers too, and the server lifts it when this connection closes,
        // however the host ends. Disabling DPMS is a server setting that outlives the host, so it is only
        // the fallback of a display without the screen-saver extension.
        if (hasScreenSaver) {
            xcb_screensaver_suspend(connection->xcb(), 1);
        } else {
            const auto info = dpms();
            dpmsWasEnabled = info && info->state != 0;
            if (dpmsWasEnabled)
                xcb_dpms_disable(connection->xcb());
        }
        connection->flush();
    }

    void blockRemoved() {
        if (--blocks > 0)
            return;
        if (hasScreenSaver)
            xcb_screensaver_suspend(connection->xcb(), 0);
        if (dpmsWasEnabled)
            xcb_dpms_enable(connection->xcb());
        connection->flush();
    }
};

namespace {

class Block final : public DisplaySleepBlock {
public:
    explicit Block(std::shared_ptr<X11DisplayControl::State> state)
        : state_(std::move(state)) {
        state_->blockAdded();
    }
    ~Block() override {
        if (state_->connection->isUsable())
            state_->blockRemoved();
    }

private:
    std::shared_ptr<X11DisplayControl::State> state_;
};

} // namespace

X11DisplayControl::X11DisplayControl(std::shared_ptr<x11::X11Connection> connection)
    : state_(std::make_shared<State>()) {
    state_->connection = std::move(connection);
    state_->hasScreenSaver = state_->connection->extension(xcb_screensaver_id).has_value();
    state_->hasDpms = state_->connection->extension(xcb_dpms_id).has_value();
    state_->hasTest = state_->connection->extension(xcb_test_id).has_value();
}

X11DisplayControl::~X11DisplayControl() = default;

std::unique_ptr<DisplaySleepBlock> X11DisplayControl::preventDisplaySleep() {
    return std::make_unique<Block>(state_);
}

void X11DisplayControl::declareUserActivity() {
    xcb_force_screen_saver(state_->connection->xcb(), XCB_SCREEN_SAVER_RESET);
    // Forcing a level is refused while DPMS is disabled, and then the display is on anyway.
    if (const auto info = state_->dpms();
        info && info->state != 0 && info->power_level != XCB_DPMS_DPMS_MODE_ON)
        xcb_dpms_force_level(state_->connection->xcb(), XCB_DPMS_DPMS_MODE_ON);
    state_->connection->flush();
}

bool X11DisplayControl::isDisplayAsleep() {
    if (const auto info = state_->dpms();
        info && info->state != 0 && info->power_level != XCB_DPMS_DPMS_MODE_ON)
        return true;
    // A running screen saver blanks the display as surely as power saving does.
    if (!state_->hasScreenSaver)
        return false;
    auto& connection = *state_->connection;
    const auto saver = connection.reply(xcb_screensaver_query_info_reply,
                                        xcb_screensaver_query_info(connection.xcb(), connection.root()),
                                        "ScreenSaverQueryInfo");
    return saver->state == XCB_SCREENSAVER_STATE_ON;
}

void X11DisplayControl::nudgePointer() {
    auto& connection = *state_->connection;
    const auto pointer = connection.reply(
        xcb_query_pointer_reply, xcb_query_pointer(connection.xcb(), connection.root()), "QueryPointer");
    const std::int16_t x = pointer->root_x;
    const std::int16_t y = pointer->root_y;
    for (std::int16_t to : {static_cast<std::int16_t>(x + 1), x}) {
        // A device motion counts as user input for the server's idle time and for screen lockers.
        if (state_->hasTest)
            xcb_test_fake_input(connection.xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection.root(),
                                to, y, 0);
        else
            xcb_warp_pointer(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0, to, y);
    }
    connection.flush();
}

} // namespace orvant::power
