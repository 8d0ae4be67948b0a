/*
 * Gives tests control of an X test display and windows whose events they can inspect. The display
 * object queries and changes the server over one connection, waiting for the server's answer to
 * each request. Each window made by createWindow has a second connection, whose events go into a
 * locked inbox that the test's thread empties through nextEvent and waitFor. A window's
 * constructor waits until it is exposed and focused, then clears the inbox, so a test starts
 * without set-up events.
 */
#include "platform/x11/testing/TestDisplay.h"

#include "platform/system/ChildProcess.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>
#include "platform/x11/XcbXkb.h"
#include <xkbcommon/xkbcommon.h>

namespace orvant::x11::testing {
namespace {

// The TestWindow constructor depends on the exposure and focus bits: without them its waits for
// XCB_EXPOSE and XCB_FOCUS_IN would time out.
constexpr std::uint32_t windowEvents = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;

} // namespace

TestDisplay TestDisplay::open() {
    constexpr const char* how = "tests that need X run under tools/test.sh, or by hand under tools/with-xvfb.sh, "
                                "which start a test display";
    // Tests inject input and replace keyboard layouts: never on a desktop someone is using.
    const char* display = std::getenv("DISPLAY");
    const char* testDisplay = std::getenv("ORVANT_TEST_DISPLAY");
    // The names must match as text: with ORVANT_TEST_DISPLAY ":99", both ":0" and ":99.0" are
    // refused. An unset or empty DISPLAY passes here and is left to X11Connection::open to report.
    if (display != nullptr && *display != '\0' && (testDisplay == nullptr || std::string(display) != testDisplay)) {
        throw std::runtime_error("DISPLAY " + std::string(display) + " is not a test display; " + how);
    }
    try {
        return TestDisplay(X11Connection::open("test"));
    } catch (const X11Error& error) {
        throw std::runtime_error(std::string(error.what()) + "; " + how);
    }
}

TestDisplay::TestDisplay(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

std::unique_ptr<TestWindow> TestDisplay::createWindow(X11Rect rect, std::uint32_t rgb) const {
    return std::make_unique<TestWindow>(X11Connection::open("test-window"), rect, rgb);
}

void TestDisplay::setKeyboardLayouts(const std::string& layouts, const std::string& options) const {
    // setxkbmap adds options to those already set, so the empty -option comes first to clear them;
    // the wanted options follow it.
    system::ChildProcessLaunch launch("/usr/bin/setxkbmap", {"-layout", layouts, "-option", ""});
    if (!options.empty()) {
        launch.arguments.insert(launch.arguments.end(), {"-option", options});
    }
    // Captured so that the messages below can quote what setxkbmap wrote to standard error.
    launch.captureOutput = true;
    // Under load setxkbmap's keymap compiler now and then fails for no fault of the layouts asked for: two
    // more tries, a moment apart, before the test's set-up fails.
    constexpr int attempts = 3;
    std::string failures;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const auto result = system::runChildProcess(launch);
        if (result.exitStatus == 0) {
            // Starts the test in the first layout, whichever group was locked before the change.
            lockGroup(0);
            return;
        }
        failures += "\n  attempt " + std::to_string(attempt) + ": " + result.standardError;
        if (attempt < attempts) {
            std::cerr << "setxkbmap -layout " << layouts << " failed (attempt " << attempt << " of " << attempts
                      << "), trying again: " << result.standardError << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    throw std::runtime_error("setxkbmap -layout " + layouts + " failed " + std::to_string(attempts) +
                             " times:" + failures);
}

// XKB requests are refused on a connection that has not negotiated the extension, so this asks
// first; asking again does no harm. The zeros leave modifier locks and latches alone, and the 1
// says that the group is to be locked. Groups count from 0, so with "us,ru" a value of 1 selects
// "ru".
void TestDisplay::lockGroup(std::uint8_t group) const {
    auto* c = connection_->xcb();
    connection_->reply(xcb_xkb_use_extension_reply, xcb_xkb_use_extension(c, 1, 0), "XkbUseExtension");
    connection_->check(xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0),
                       "XkbLatchLockState");
}

std::uint8_t TestDisplay::lockedGroup() const {
    auto* c = connection_->xcb();
    connection_->reply(xcb_xkb_use_extension_reply, xcb_xkb_use_extension(c, 1, 0), "XkbUseExtension");
    auto state = connection_->reply(xcb_xkb_get_state_reply, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD),
                                    "XkbGetState");
    return state->lockedGroup;
}

std::vector<std::uint8_t> TestDisplay::pressedKeycodes() const {
    auto keymap = connection_->reply(xcb_query_keymap_reply, xcb_query_keymap(connection_->xcb()), "QueryKeymap");
    std::vector<std::uint8_t> pressed;
    // The reply is a 256-bit map, one bit per keycode, and X keycodes start at 8. Keycode 38 is
    // bit 6 of byte 4.
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (keymap->keys[keycode / 8] & (1u << (keycode % 8))) {
            pressed.push_back(static_cast<std::uint8_t>(keycode));
        }
    }
    return pressed;
}

std::uint16_t TestDisplay::pointerButtonMask() const {
    auto pointer = connection_->reply(xcb_query_pointer_reply,
                                      xcb_query_pointer(connection_->xcb(), connection_->root()), "QueryPointer");
    // Drops the modifier bits below the buttons: button 1 held together with Shift reads 0x101 and
    // returns 0x100.
    return pointer->mask & 0x1f00;
}

std::pair<std::int32_t, std::int32_t> TestDisplay::pointerPosition() const {
    auto pointer = connection_->reply(xcb_query_pointer_reply,
                                      xcb_query_pointer(connection_->xcb(), connection_->root()), "QueryPointer");
    return {pointer->root_x, pointer->root_y};
}

std::vector<std::uint32_t> TestDisplay::keysymsOf(std::uint8_t keycode) const {
    auto mapping = connection_->reply(xcb_get_keyboard_mapping_reply,
                                      xcb_get_keyboard_mapping(connection_->xcb(), keycode, 1), "GetKeyboardMapping");
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    return {syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get())};
}

std::vector<std::uint32_t> TestDisplay::keyboardMapping() const {
    const xcb_setup_t* setup = xcb_get_setup(connection_->xcb());
    // Both ends are included: keycodes 8 to 255 make 248, which still fits the request's one-byte
    // count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = connection_->reply(
        xcb_get_keyboard_mapping_reply,
        xcb_get_keyboard_mapping(connection_->xcb(), setup->min_keycode, static_cast<std::uint8_t>(count)),
        "GetKeyboardMapping");
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    return {syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get())};
}

std::uint32_t TestDisplay::pixelAt(std::int32_t x, std::int32_t y) const {
    auto image = connection_->reply(xcb_get_image_reply,
                                    xcb_get_image(connection_->xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root(),
                                                  static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1,
                                                  0xffffffff),
                                    "GetImage");
    const std::uint8_t* data = xcb_get_image_data(image.get());
    // Expects 32-bit pixels stored blue byte first: bytes 33 22 11 (hex) become 0x112233.
    return static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[1]) << 8 | data[0];
}

TestWindow::TestWindow(std::shared_ptr<X11Connection> connection, X11Rect rect, std::uint32_t rgb)
    : connection_(std::move(connection))
    , id_(xcb_generate_id(connection_->xcb()))
    , rect_(rect)
    , inbox_(std::make_shared<Inbox>()) {
    // The handler holds the inbox weakly because it may still be running after the subscription is
    // reset; lock() then either keeps the inbox alive for the push or finds it gone.
    std::weak_ptr<Inbox> inbox = inbox_;
    auto collect = [inbox](const X11Event& event) {
        if (auto target = inbox.lock()) {
            std::lock_guard guard(target->lock);
            target->events.push_back(event);
            target->arrived.notify_all();
        }
    };
    // Runs the handler directly on the thread that delivers the event, which is why the inbox
    // needs its lock. Subscribing before the window exists means that no early event is missed.
    auto inline_ = [](std::function<void()> work) { work(); };
    subscription_ = connection_->subscribe(inline_, collect);

    auto* c = connection_->xcb();
    // Override-redirect: placed exactly where asked, whatever window manager runs.
    const std::uint32_t values[] = {rgb, 1, windowEvents};
    // The values follow the order of the mask bits: background, override-redirect, event mask. The
    // colour is used as the pixel value unchanged.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, connection_->root(), static_cast<std::int16_t>(rect.x),
                      static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                      static_cast<std::uint16_t>(rect.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(c, id_);
    // A window that is not yet viewable cannot take the focus, so exposure must come first. The
    // rectangle must therefore lie at least partly on the screen, or no Expose arrives and this
    // throws.
    waitFor(XCB_EXPOSE);
    focus();
    // Events come in order: once the focus has arrived, nothing of the set-up is left to come.
    waitFor(XCB_FOCUS_IN);
    clearEvents();
}

void TestWindow::focus() {
    connection_->check(
        xcb_set_input_focus_checked(connection_->xcb(), XCB_INPUT_FOCUS_PARENT, id_, XCB_CURRENT_TIME),
        "SetInputFocus");
}

// Unsubscribing first keeps the window's own destruction out of the inbox. The flush sends the
// request at once, even if someone else still holds the connection.
TestWindow::~TestWindow() {
    subscription_.reset();
    xcb_destroy_window(connection_->xcb(), id_);
    connection_->flush();
}

std::optional<X11Event> TestWindow::nextEvent(std::chrono::milliseconds timeout) {
    // Requests still in xcb's buffer would never cause the awaited event, so they go out before
    // the wait.
    connection_->flush();
    std::unique_lock guard(inbox_->lock);
    // The condition is checked before sleeping, so an event already queued returns at once, even
    // with a timeout of zero.
    if (!inbox_->arrived.wait_for(guard, timeout, [this] { return !inbox_->events.empty(); })) {
        return std::nullopt;
    }
    X11Event event = inbox_->events.front();
    inbox_->events.pop_front();
    return event;
}

X11Event TestWindow::waitFor(std::uint8_t code, std::chrono::milliseconds timeout) {
    // One deadline covers the whole wait, so skipped events do not extend it: after one at 3 s of
    // 5 s, 2 s remain. Once it has passed, the wait is clamped to zero and events already queued
    // are still examined. Skipped events are lost to later calls.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto event = nextEvent(std::max(left, std::chrono::milliseconds(0)));
        if (!event) {
            throw std::runtime_error("the test window received no event " + std::to_string(code));
        }
        if (eventCode(**event) == code) {
            return *event;
        }
    }
}

void TestWindow::clearEvents() {
    std::lock_guard guard(inbox_->lock);
    inbox_->events.clear();
}

// The core mapping lists a key's symbols as pairs, unshifted then shifted, one pair per group.
// Bits 13 and 14 of the state hold the group: state 0x2001 is group 1 with Shift, so index 3.
// Groups above 1 and indexes past the list give 0. Caps Lock is not considered.
char32_t TestWindow::characterOf(const xcb_key_press_event_t& press) const {
    auto mapping = connection_->reply(xcb_get_keyboard_mapping_reply,
                                      xcb_get_keyboard_mapping(connection_->xcb(), press.detail, 1),
                                      "GetKeyboardMapping");
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    const unsigned group = (press.state >> 13) & 3;
    const unsigned level = (press.state & XCB_MOD_MASK_SHIFT) != 0 ? 1 : 0;
    const unsigned index = group * 2 + level;
    if (group > 1 || static_cast<int>(index) >= count) {
        return 0;
    }
    xcb_keysym_t sym = syms[index];
    // A key without a shifted symbol gives its unshifted one, as Space may.
    if (sym == XCB_NO_SYMBOL && level == 1) {
        sym = syms[group * 2];
    }
    return xkb_keysym_to_utf32(sym);
}

void TestWindow::fill(const X11Rect& rect, std::uint32_t rgb) const {
    auto* c = connection_->xcb();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t values[] = {rgb};
    xcb_create_gc(c, gc, id_, XCB_GC_FOREGROUND, values);
    const xcb_rectangle_t box{static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                              static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height)};
    xcb_poly_fill_rectangle(c, id_, gc, 1, &box);
    // The server handles a connection's requests in order, so the context can be freed right after
    // the drawing request that uses it.
    xcb_free_gc(c, gc);
    // The answer itself is not needed: its arrival proves that the server has processed the
    // drawing requests sent before it.
    connection_->reply(xcb_get_input_focus_reply, xcb_get_input_focus(c), "GetInputFocus");
}

void TestWindow::drawText(std::int16_t x, std::int16_t y, std::string_view text, std::uint32_t rgb) const {
    auto* c = connection_->xcb();
    const xcb_font_t font = xcb_generate_id(c);
    connection_->check(xcb_open_font_checked(c, font, 5, "fixed"), "OpenFont");
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // Ordered by mask bit: foreground, background, font. Image text also paints the box behind the
    // characters, here with pixel 0.
    const std::uint32_t values[] = {rgb, 0, font};
    xcb_create_gc(c, gc, id_, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, values);
    // The request's length field is one byte, so a call can draw at most 255 characters.
    xcb_image_text_8(c, static_cast<std::uint8_t>(text.size()), id_, gc, x, y, text.data());
    xcb_free_gc(c, gc);
    xcb_close_font(c, font);
    connection_->reply(xcb_get_input_focus_reply, xcb_get_input_focus(c), "GetInputFocus");
}

} // namespace orvant::x11::testing
