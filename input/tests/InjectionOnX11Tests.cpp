#include "input/InputInjectionError.h"
#include "input/InputInjector.h"
#include "platform/input/XTestInjectionBackend.h"
#include "platform/x11/testing/TestDisplay.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using x11::testing::TestDisplay;
using x11::testing::TestWindow;

// The top of the normalised coordinate range, held in 64 bits so that multiplying it by a pixel
// offset does not overflow.
constexpr std::uint64_t full = 4294967295u;
// X keycodes are the evdev codes plus 8: KEY_A is 30, so keyA is 38.
constexpr std::uint8_t superLeft = 133;
constexpr std::uint8_t shiftLeft = 50;
constexpr std::uint8_t keyA = 38;
constexpr std::uint8_t keyB = 56;
constexpr std::uint8_t keyC = 54;

// The caller must know the event's type already, as nothing is checked here. The result refers
// into the event, so it must be copied or the event kept in a variable.
template <class Event> const Event& as(const x11::X11Event& event) {
    return reinterpret_cast<const Event&>(*event);
}

KeyboardInputEvent key(std::uint16_t usage, bool isDown, KeyboardModifiers modifiers = {}) {
    KeyboardInputEvent event;
    event.hidUsage = usage;
    event.isDown = isDown;
    event.modifiers = modifiers;
    return event;
}

// Gives each test a US layout, a permitted injector and a focusable window whose origin is (200,
// 150). Members are destroyed in reverse order, so the injector goes before the
// AccessibilityStatus it points to, and the display goes last.
class InjectionOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        display.setKeyboardLayouts("us");
        makeInjector(true);
        auto monitor = x11::mainMonitor(x11::X11MonitorQuery(*connection).monitors());
        ASSERT_TRUE(monitor);
        displayID = monitor->displayID;
        bounds = monitor->bounds;
        window = display.createWindow({200, 150, 400, 300}, 0x202020);
    }

    void makeInjector(bool permitted) {
        // The old injector goes first because it holds a raw pointer to the AccessibilityStatus
        // replaced below.
        injector.reset();
        connection = x11::X11Connection::open("input");
        auto backend = std::make_shared<input::XTestInjectionBackend>(connection);
        // `permitted` simulates a refusal while XTEST itself is present; the backend's own
        // availability still has to hold as well.
        accessibility = std::make_unique<AccessibilityStatus>(
            [backend, permitted] { return permitted && backend->isAvailable(); });
        InputInjector::Dependencies dependencies;
        dependencies.backend = backend;
        dependencies.accessibility = accessibility.get();
        dependencies.toggleInputSource = [this] { ++toggles; };
        injector = std::make_unique<InputInjector>(std::move(dependencies));
    }

    // A normalised coordinate that lands on pixel `offset` of a display `size` pixels long.
    static std::uint32_t normalised(std::int64_t offset, std::uint32_t size) {
        // Rounds up, so that scaling back and truncating gives the offset again. Offset 3 of 10
        // pixels becomes 1288490189; one less would scale back to just under 3 and land on pixel
        // 2. The offset must not be negative, since the product is unsigned.
        return static_cast<std::uint32_t>((offset * full + size - 1) / size);
    }

    PointerInputEvent pointerAt(PointerEventKind kind, std::int32_t x, std::int32_t y,
                                PointerButton button = PointerButton::left) const {
        PointerInputEvent event;
        event.kind = kind;
        // Callers pass global desktop coordinates, while normalised ones count from the display's
        // own origin.
        event.normalizedX = normalised(x - bounds.x, bounds.width);
        event.normalizedY = normalised(y - bounds.y, bounds.height);
        event.button = button;
        return event;
    }

    // The display once the server has taken everything the injector sent, so that its state read over
    // another connection includes it.
    const TestDisplay& settled() const {
        // The server handles one connection's requests in order, so a reply to this harmless query
        // proves that everything sent earlier on it has been processed.
        connection->reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection->xcb()), "GetInputFocus");
        return display;
    }

    // The next key press the window gets with this keycode, skipping other events.
    xcb_key_press_event_t pressOf(std::uint8_t keycode) {
        // Modifier keys pressed for a chord produce presses of their own ahead of the wanted key,
        // so those are passed over.
        while (true) {
            auto event = window->waitFor(XCB_KEY_PRESS);
            if (as<xcb_key_press_event_t>(event).detail == keycode) {
                return as<xcb_key_press_event_t>(event);
            }
        }
    }

    TestDisplay display = TestDisplay::open();
    std::shared_ptr<x11::X11Connection> connection;
    std::unique_ptr<AccessibilityStatus> accessibility;
    std::unique_ptr<InputInjector> injector;
    int toggles = 0;
    std::uint32_t displayID = 0;
    x11::X11Rect bounds;
    std::unique_ptr<TestWindow> window;
};

TEST_F(InjectionOnX11, PointerMovesAndButtonsReachTheWindowAtTheirPixels) {
    injector->inject(pointerAt(PointerEventKind::absoluteMove, 300, 200), displayID);
    auto motion = as<xcb_motion_notify_event_t>(window->waitFor(XCB_MOTION_NOTIFY));
    // Event coordinates are relative to the window: 300 - 200 = 100 and 200 - 150 = 50.
    EXPECT_EQ(motion.event_x, 100);
    EXPECT_EQ(motion.event_y, 50);

    // X numbers the middle button 2 and the right one 3, and uses 4 to 7 for the wheel, so the
    // fourth button arrives as 8.
    const std::pair<PointerButton, std::uint8_t> buttons[] = {
        {PointerButton::left, 1}, {PointerButton::right, 3}, {PointerButton::center, 2}, {PointerButton::button4, 8}};
    for (auto [button, detail] : buttons) {
        injector->inject(pointerAt(PointerEventKind::buttonDown, 310, 220, button), displayID);
        auto press = as<xcb_button_press_event_t>(window->waitFor(XCB_BUTTON_PRESS));
        EXPECT_EQ(press.detail, detail);
        EXPECT_EQ(press.event_x, 110);
        EXPECT_EQ(press.event_y, 70);
        injector->inject(pointerAt(PointerEventKind::buttonUp, 310, 220, button), displayID);
        EXPECT_EQ(as<xcb_button_release_event_t>(window->waitFor(XCB_BUTTON_RELEASE)).detail, detail);
    }

    // A move while the left button is held (mask 3: left wins) is a left drag.
    injector->inject(pointerAt(PointerEventKind::buttonDown, 300, 200), displayID);
    auto drag = pointerAt(PointerEventKind::absoluteMove, 350, 260);
    drag.buttonMask = 3;
    injector->inject(drag, displayID);
    window->waitFor(XCB_BUTTON_PRESS);
    auto dragged = as<xcb_motion_notify_event_t>(window->waitFor(XCB_MOTION_NOTIFY));
    EXPECT_EQ(dragged.event_x, 150);
    EXPECT_NE(dragged.state & XCB_BUTTON_MASK_1, 0);
    // The mask in a move only describes the drag: its bit for the right button must not press that
    // button.
    EXPECT_EQ(dragged.state & XCB_BUTTON_MASK_3, 0);
    injector->inject(pointerAt(PointerEventKind::buttonUp, 350, 260), displayID);
    window->waitFor(XCB_BUTTON_RELEASE);
}

TEST_F(InjectionOnX11, TheFarEdgeIsTheLastPixelAndRelativeMovesStopThere) {
    PointerInputEvent corner;
    corner.normalizedX = 4294967295u;
    corner.normalizedY = 4294967295u;
    injector->inject(corner, displayID);
    const std::int32_t lastX = bounds.x + static_cast<std::int32_t>(bounds.width) - 1;
    const std::int32_t lastY = bounds.y + static_cast<std::int32_t>(bounds.height) - 1;
    EXPECT_EQ(settled().pointerPosition(), std::make_pair(lastX, lastY));

    // Starting ten pixels from the right edge, a move of 100 right and 500 up overshoots both the
    // right and the top edge, and each axis has to stop at its own limit.
    injector->inject(pointerAt(PointerEventKind::absoluteMove, lastX - 10, 100), displayID);
    PointerInputEvent relative;
    relative.kind = PointerEventKind::relativeMove;
    relative.deltaX = 100;
    relative.deltaY = -500;
    injector->inject(relative, displayID);
    EXPECT_EQ(settled().pointerPosition(), std::make_pair(lastX, bounds.y));
}

TEST_F(InjectionOnX11, CommandChordsArriveAsControlWhileTheCommandKeyAloneIsSuper) {
    injector->inject(key(227, true), std::nullopt);
    EXPECT_EQ(pressOf(superLeft).detail, superLeft);
    EXPECT_EQ(display.keysymsOf(superLeft).at(0), 0xffebu); // Super_L

    // The command key from above is still down, so the missing Mod4 bit shows that Super is lifted
    // for the chord and not merely left unpressed.
    injector->inject(key(6, true, KeyboardModifiers::command), "c");
    const auto copy = pressOf(keyC);
    EXPECT_NE(copy.state & XCB_MOD_MASK_CONTROL, 0);
    EXPECT_EQ(copy.state & XCB_MOD_MASK_4, 0) << "Super stays out of the chord";
    injector->inject(key(6, false, KeyboardModifiers::command), std::nullopt);
    injector->inject(key(227, false), std::nullopt);
    // The chord's Control and the lifted Super must both be settled by now: nothing may remain
    // down after the two key-ups.
    EXPECT_TRUE(settled().pressedKeycodes().empty());
}

TEST_F(InjectionOnX11, TextTypesWhatTheLayoutLacksAndTheMappingComesBackAfterwards) {
    const auto mappingBefore = display.keyboardMapping();
    injector->inject(key(4, true), "ж");
    // The event stays in a variable because `press` is a reference into it.
    auto typed = window->waitFor(XCB_KEY_PRESS);
    const auto& press = as<xcb_key_press_event_t>(typed);
    EXPECT_NE(press.detail, keyA);
    EXPECT_EQ(window->characterOf(press), U'ж');
    injector->inject(key(4, false), std::nullopt);
    // The key-up does not undo the borrowed binding; the mapping returns only with releaseAll() at
    // the end of the test.
    EXPECT_NE(display.keyboardMapping(), mappingBefore);

    // Text the key gives on this layout is the key itself, with the Shift it needs.
    injector->inject(key(4, true), "a");
    EXPECT_EQ(window->characterOf(pressOf(keyA)), U'a');
    injector->inject(key(4, false), std::nullopt);
    injector->inject(key(4, true, KeyboardModifiers::shift), "A");
    const auto shifted = pressOf(keyA);
    EXPECT_NE(shifted.state & XCB_MOD_MASK_SHIFT, 0);
    EXPECT_EQ(window->characterOf(shifted), U'A');
    injector->inject(key(4, false, KeyboardModifiers::shift), std::nullopt);

    // Control held: no text, the key itself as a chord.
    injector->inject(key(4, true, KeyboardModifiers::control), "ж");
    EXPECT_NE(pressOf(keyA).state & XCB_MOD_MASK_CONTROL, 0);
    injector->inject(key(4, false, KeyboardModifiers::control), std::nullopt);

    injector->releaseAll();
    EXPECT_EQ(display.keyboardMapping(), mappingBefore);
    EXPECT_TRUE(settled().pressedKeycodes().empty());
}

// The native server and the browser sessions each make their injector this way, each on a connection of
// its own. Both have read the keymap (a letter the layout gives) before either types what the layout lacks;
// typing such characters by turns, each gets its own, and one's end leaves the other's bindings alone.
TEST_F(InjectionOnX11, TwoInjectorsTypingWhatTheLayoutLacksEachGetTheirOwnCharacters) {
    // The fixture's injector is removed first, so the saved mapping and the later comparison
    // concern just the two injectors made here.
    injector.reset();
    const auto mappingBefore = display.keyboardMapping();
    InputInjector native;
    auto browser = std::make_unique<InputInjector>();
    // Each waits for its key's release: the two connections' requests are not ordered with each other, and
    // a press of a key still held by the other is no new press.
    const auto type = [this](InputInjector& typist, const char* text) {
        typist.inject(key(4, true), text);
        // Takes whichever press comes next instead of using pressOf(), because the keycode bound
        // to a borrowed character is not known in advance.
        const char32_t got = window->characterOf(as<xcb_key_press_event_t>(window->waitFor(XCB_KEY_PRESS)));
        typist.inject(key(4, false), std::nullopt);
        window->waitFor(XCB_KEY_RELEASE);
        return got;
    };
    EXPECT_EQ(type(native, "a"), U'a');
    EXPECT_EQ(type(*browser, "a"), U'a');
    EXPECT_EQ(type(native, "ж"), U'ж');
    EXPECT_EQ(type(*browser, "ё"), U'ё');
    // The second round repeats both characters after the other injector has bound its own, so a
    // binding overwritten in between would show up as a wrong character.
    EXPECT_EQ(type(native, "ж"), U'ж');
    EXPECT_EQ(type(*browser, "ё"), U'ё');
    browser.reset();
    // Destroying one injector restores its own bindings; the survivor must still type its
    // character.
    EXPECT_EQ(type(native, "ж"), U'ж');
    native.releaseAll();
    EXPECT_EQ(display.keyboardMapping(), mappingBefore);
}

TEST_F(InjectionOnX11, ModifiersReachTheRequestedStateAndReleaseAllLetsGoOfEverything) {
    injector->inject(key(5, true, KeyboardModifiers::of({KeyboardModifiers::shift, KeyboardModifiers::option})),
                     std::nullopt);
    const auto press = pressOf(keyB);
    EXPECT_NE(press.state & XCB_MOD_MASK_SHIFT, 0);
    EXPECT_NE(press.state & XCB_MOD_MASK_1, 0);
    EXPECT_EQ(press.state & XCB_MOD_MASK_CONTROL, 0);
    // The key-up carries fewer flags than the key-down did. Option must be released all the same,
    // so the release has to follow what was pressed and not the flags of the later event.
    injector->inject(key(5, false, KeyboardModifiers::shift), std::nullopt);
    EXPECT_TRUE(settled().pressedKeycodes().empty()) << "modifiers pressed for a key are released after it";

    // A session that ends with keys and a button still down.
    injector->inject(key(225, true), std::nullopt);
    injector->inject(key(4, true, KeyboardModifiers::shift), std::nullopt);
    injector->inject(pointerAt(PointerEventKind::buttonDown, 300, 200), displayID);
    auto held = settled().pressedKeycodes();
    EXPECT_TRUE(std::find(held.begin(), held.end(), shiftLeft) != held.end());
    EXPECT_TRUE(std::find(held.begin(), held.end(), keyA) != held.end());
    EXPECT_NE(settled().pointerButtonMask() & XCB_BUTTON_MASK_1, 0);
    injector->releaseAll();
    EXPECT_TRUE(settled().pressedKeycodes().empty());
    EXPECT_EQ(settled().pointerButtonMask(), 0);
}

TEST_F(InjectionOnX11, ScrollsBecomeWheelClicks) {
    // The server delivers wheel buttons to the window under the pointer, so the pointer has to be
    // inside it first.
    injector->inject(pointerAt(PointerEventKind::absoluteMove, 300, 200), displayID);
    auto scroll = [&](std::int32_t dx, std::int32_t dy, bool precise) {
        ScrollInputEvent event;
        event.deltaXFixed16_16 = dx;
        event.deltaYFixed16_16 = dy;
        event.precise = precise;
        injector->inject(event);
    };
    // Forty times half a pixel makes 20 pixels, exactly one click, though no single delta reaches
    // one.
    for (int i = 0; i < 40; ++i) {
        scroll(0, 32768, true); // half a pixel
    }
    scroll(98304, -98304, false); // 1.5 lines left and down
    std::vector<std::uint8_t> pressed;
    // Five presses are expected: one from the pixel scrolls, then 1.5 lines rounded to two on each
    // axis.
    while (pressed.size() < 5) {
        pressed.push_back(as<xcb_button_press_event_t>(window->waitFor(XCB_BUTTON_PRESS)).detail);
    }
    // Buttons 4 and 5 are wheel up and down, and 6 is wheel left. The order also shows that one
    // event's vertical clicks precede its horizontal ones.
    EXPECT_EQ(pressed, (std::vector<std::uint8_t>{4, 5, 5, 6, 6}));
}

TEST_F(InjectionOnX11, WithoutXTestNothingIsPosted) {
    makeInjector(false);
    // The position is read before the attempt, and the target lies 50 pixels off on both axes, so
    // a move posted before the throw would be noticed.
    const auto before = settled().pointerPosition();
    try {
        injector->inject(pointerAt(PointerEventKind::absoluteMove, before.first + 50, before.second + 50), displayID);
        FAIL() << "injected without XTEST";
    } catch (const InputInjectionError& error) {
        EXPECT_EQ(error.errorCase(), InputInjectionErrorCase::accessibilityDenied);
    }
    EXPECT_EQ(settled().pointerPosition(), before);
}

TEST_F(InjectionOnX11, AClickFocusesTheWindowUnderIt) {
    auto other = display.createWindow({700, 150, 200, 200}, 0x404040);
    window->focus();
    // Waits until the new window has lost the focus, so that the FocusIn awaited below can only
    // come from the click.
    other->waitFor(XCB_FOCUS_OUT);
    injector->inject(pointerAt(PointerEventKind::buttonDown, 750, 200), displayID);
    injector->inject(pointerAt(PointerEventKind::buttonUp, 750, 200), displayID);
    auto focusIn = as<xcb_focus_in_event_t>(other->waitFor(XCB_FOCUS_IN));
    EXPECT_EQ(focusIn.event, other->id());
    // Asks the server as well, since the event tells of a change and not of where the focus rests
    // afterwards.
    auto focus = display.connection().reply(xcb_get_input_focus_reply,
                                            xcb_get_input_focus(display.connection().xcb()), "GetInputFocus");
    EXPECT_EQ(focus->focus, other->id());
}

// Stands in for a window manager: publishes a stacking list and receives the activation requests sent to
// the root window. Takes the root's redirect, which only one client may hold.
class WindowManagerStandIn {
public:
    WindowManagerStandIn(std::vector<xcb_window_t> bottomToTop)
        : connection_(x11::X11Connection::open("window-manager")) {
        // The callback captures the inbox and not `this`, so it remains valid even if a delivery
        // overlaps the destruction of this object.
        auto inbox = inbox_;
        auto keep = [inbox](const x11::X11Event& event) {
            if (x11::eventCode(*event) == XCB_CLIENT_MESSAGE) {
                std::lock_guard guard(inbox->lock);
                inbox->messages.push_back(as<xcb_client_message_event_t>(event));
                inbox->arrived.notify_all();
            }
        };
        // The subscription comes before the event mask, so no message can arrive without a
        // handler. Its dispatcher runs the handler directly on the delivering thread, hence the
        // lock and the condition variable.
        subscription_ = connection_->subscribe([](std::function<void()> work) { work(); }, keep);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Both requests are checked, so when the constructor returns the redirect is held and the
        // stacking list is published; a click made afterwards meets a complete window manager.
        connection_->check(
            xcb_change_window_attributes_checked(connection_->xcb(), connection_->root(), XCB_CW_EVENT_MASK, &mask),
            "ChangeWindowAttributes");
        connection_->check(xcb_change_property_checked(connection_->xcb(), XCB_PROP_MODE_REPLACE, connection_->root(),
                                                       stacking(), XCB_ATOM_WINDOW, 32,
                                                       static_cast<std::uint32_t>(bottomToTop.size()),
                                                       bottomToTop.data()),
                           "ChangeProperty");
    }
    ~WindowManagerStandIn() {
        // The delete request is only buffered until the flush sends it.
        xcb_delete_property(connection_->xcb(), connection_->root(), stacking());
        connection_->flush();
    }

    // The window of the next activation request.
    xcb_window_t nextActivation() {
        std::unique_lock guard(inbox_->lock);
        const xcb_atom_t activeWindow = connection_->atom("_NET_ACTIVE_WINDOW");
        while (true) {
            // The wait gives up the lock so the handler can add messages. Five seconds without one
            // gives XCB_NONE, which fails the comparison instead of hanging the test; the limit
            // starts anew after each unrelated message.
            if (!inbox_->arrived.wait_for(guard, std::chrono::seconds(5), [&] { return !inbox_->messages.empty(); })) {
                return XCB_NONE;
            }
            auto message = inbox_->messages.front();
            inbox_->messages.pop_front();
            if (message.type == activeWindow) {
                return message.window;
            }
        }
    }

private:
    xcb_atom_t stacking() { return connection_->atom("_NET_CLIENT_LIST_STACKING"); }

    struct Inbox {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<xcb_client_message_event_t> messages;
    };
    std::shared_ptr<x11::X11Connection> connection_;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    x11::X11Subscription subscription_;
};

TEST_F(InjectionOnX11, UnderAWindowManagerAClickAsksItToActivateTheTopMostWindowThere) {
    auto upper = display.createWindow({500, 300, 300, 300}, 0x606060);
    WindowManagerStandIn manager({window->id(), upper->id()});
    // The first window spans x 200 to 599 and y 150 to 449, the upper one starts at (500, 300). So
    // (550, 350) lies in both and (250, 200) only in the first.
    const std::pair<std::int32_t, std::int32_t> clicks[] = {{550, 350}, {250, 200}};
    for (auto [x, y] : clicks) {
        injector->inject(pointerAt(PointerEventKind::buttonDown, x, y), displayID);
        injector->inject(pointerAt(PointerEventKind::buttonUp, x, y), displayID);
    }
    // Activation runs on the injector's serial queue, so requests may come after inject() returns
    // but keep the order of the clicks.
    EXPECT_EQ(manager.nextActivation(), upper->id()) << "where both are, the upper one";
    EXPECT_EQ(manager.nextActivation(), window->id());
}

TEST_F(InjectionOnX11, ALayoutChordTheDesktopAlsoBindsSwitchesOnce) {
    display.setKeyboardLayouts("us,ru", "grp:caps_toggle");
    makeInjector(true);
    injector->inject(key(57, true), std::nullopt);
    injector->inject(key(57, false), std::nullopt);
    // Group 1 is the second layout, ru. The server made this switch itself through the Caps Lock
    // binding, so a toggle from the injector on top would switch back.
    EXPECT_EQ(settled().lockedGroup(), 1);
    EXPECT_EQ(toggles, 0);

    // Where the desktop does not bind it, the injector switches.
    display.setKeyboardLayouts("us,ru");
    makeInjector(true);
    for (int i = 0; i < 2; ++i) { // twice, leaving Caps Lock off
        injector->inject(key(57, true), std::nullopt);
        injector->inject(key(57, false), std::nullopt);
    }
    // The toggle callback here only counts, so the group stays at 0 while each of the two presses
    // adds one toggle and the key-ups add none.
    EXPECT_EQ(settled().lockedGroup(), 0);
    EXPECT_EQ(toggles, 2);
}

} // namespace
} // namespace orvant
