/*
 * Sends synthetic pointer, key and text input to an X display through XTEST. Presses and releases
 * go through fakeKey and fakeButton, which also record what is down; withModifiers reads that
 * record to arrange modifiers around a key, and releaseAll uses it to let go. A key press that
 * carries text is sent as the key itself only if layoutGives finds the current layout yields that
 * character; otherwise typeCharacter sends it through a spare keycode. Requests sit in the
 * connection's buffer until a flush or a wait for a reply, so the public methods end with one of
 * these once they have posted.
 */
#include "platform/input/XTestInjectionBackend.h"

#include "platform/x11/X11Monitors.h"
#include "platform/x11/XcbXkb.h"

#include <algorithm>
#include <array>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

namespace orvant::input {
namespace {

// Evdev keycodes (+8) of the modifier classes: the left key is the one pressed to reach a modifier.
struct ModifierClass {
    bool HeldModifiers::*held;
    std::array<std::uint8_t, 2> keycodes;
};
// Keycode 50 is evdev code 42 plus 8. Either keycode of a pair counts as the modifier being held,
// but withModifiers presses only the first.
constexpr std::array<ModifierClass, 4> modifierClasses{{
    {&HeldModifiers::shift, {50, 62}},
    {&HeldModifiers::control, {37, 105}},
    {&HeldModifiers::alt, {64, 108}},
    {&HeldModifiers::super, {133, 134}},
}};

template <class Reply> x11::X11Reply<Reply> take(Reply* reply, xcb_generic_error_t* error) {
    std::free(error);
    return x11::X11Reply<Reply>(reply);
}

} // namespace

XTestInjectionBackend::XTestInjectionBackend(std::shared_ptr<x11::X11Connection> connection)
    : connection_(std::move(connection))
    , spares_(SpareKeycodes::of(*connection_)) {
    // Bindings, ours and the other injectors', change one keycode at a time; a change of many is a new
    // keymap (setxkbmap).
    auto watch = [spares = spares_](const x11::X11Event& event) {
        if (x11::eventCode(*event) == XCB_MAPPING_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_mapping_notify_event_t&>(*event);
            if (notify.request == XCB_MAPPING_KEYBOARD && notify.count > 1) {
                spares->keymapReplaced();
            }
        }
    };
    auto inline_ = [](std::function<void()> work) { work(); };
    mappingWatch_ = connection_->subscribe(inline_, watch);
}

XTestInjectionBackend::~XTestInjectionBackend() {
    // The watch ends before releaseAll touches the spare bindings and waits on the server.
    mappingWatch_.reset();
    try {
        // releaseAll waits for a reply and can throw; an exception leaving a destructor would end
        // the process.
        releaseAll();
    } catch (const x11::X11Error&) {
        // The display is gone, and with it whatever was held.
    }
}

bool XTestInjectionBackend::isAvailable() {
    return connection_->isUsable() && connection_->extension(xcb_test_id).has_value();
}

PointerState XTestInjectionBackend::pointerState(std::uint32_t displayID, bool withLocation) {
    // Both requests leave before either reply is read: one round trip.
    x11::X11MonitorQuery monitors(*connection_);
    std::optional<xcb_query_pointer_cookie_t> pointer;
    if (withLocation) {
        pointer = xcb_query_pointer(connection_->xcb(), connection_->root());
    }
    PointerState state;
    // An unknown displayID leaves bounds as PointerState constructs it; the pointer reply below is
    // still collected.
    if (auto monitor = x11::findMonitor(*connection_, monitors.monitors(), displayID)) {
        const auto& b = monitor->bounds;
        state.bounds = ScreenRect{b.x, b.y, b.width, b.height};
    }
    if (pointer) {
        auto where = connection_->reply(xcb_query_pointer_reply, *pointer, "QueryPointer");
        state.location = ScreenPoint{where->root_x, where->root_y};
    }
    return state;
}

void XTestInjectionBackend::movePointer(ScreenPoint target) {
    // Detail 0 makes the motion absolute, in root window coordinates. The protocol carries 16-bit
    // coordinates, so the target has to lie within -32768 to 32767.
    xcb_test_fake_input(connection_->xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection_->root(),
                        static_cast<std::int16_t>(target.x), static_cast<std::int16_t>(target.y), XCB_NONE);
    connection_->flush();
}

// X carries no click count: applications count clicks from the press times and places themselves.
void XTestInjectionBackend::button(ScreenPoint at, DesktopButton button, bool isDown, int) {
    // The server handles requests in order, so moving first makes the press or release land at
    // `at`. Both leave in one flush.
    xcb_test_fake_input(connection_->xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection_->root(),
                        static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y), XCB_NONE);
    fakeButton(button, isDown);
    connection_->flush();
}

// Does not flush, so callers can batch several events. Pressing a button twice leaves one entry in
// the set, and a single release clears it.
void XTestInjectionBackend::fakeButton(DesktopButton button, bool isDown) {
    xcb_test_fake_input(connection_->xcb(), isDown ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
    if (isDown) {
        heldButtons_.insert(button);
    } else {
        heldButtons_.erase(button);
    }
}

// Does not flush either. The set knows only keys posted by this backend: a modifier the user holds
// on a real keyboard is not in it, and withModifiers will neither count nor lift it.
void XTestInjectionBackend::fakeKey(std::uint8_t keycode, bool isDown) {
    xcb_test_fake_input(connection_->xcb(), isDown ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, XCB_NONE);
    if (isDown) {
        heldKeys_.insert(keycode);
    } else {
        heldKeys_.erase(keycode);
    }
}

// Makes the held modifiers match `wanted`, runs `post`, then undoes its own changes in heldKeys_.
// With left Shift (50) held and only control wanted, it sends 50 up, 37 down, the post, 37 up, 50
// down.
void XTestInjectionBackend::withModifiers(const HeldModifiers& wanted, const std::function<void()>& post) {
    std::vector<std::uint8_t> pressedHere;
    std::vector<std::uint8_t> releasedHere;
    for (const auto& modifier : modifierClasses) {
        const bool want = wanted.*modifier.held;
        bool held = false;
        // Looks at both keycodes even after a hit: with left and right Shift both held, lifting
        // one would leave the modifier active.
        for (std::uint8_t keycode : modifier.keycodes) {
            if (heldKeys_.contains(keycode)) {
                held = true;
                if (!want) {
                    fakeKey(keycode, false);
                    releasedHere.push_back(keycode);
                }
            }
        }
        // A modifier already held on either side is left alone, so it is not released afterwards.
        if (want && !held) {
            fakeKey(modifier.keycodes[0], true);
            pressedHere.push_back(modifier.keycodes[0]);
        }
    }
    post();
    for (std::uint8_t keycode : pressedHere) {
        fakeKey(keycode, false);
    }
    for (std::uint8_t keycode : releasedHere) {
        fakeKey(keycode, true);
    }
}

KeyOutcome XTestInjectionBackend::key(const KeyRequest& request) {
    // Core keycodes have 8 bits. Evdev code 247 becomes 255 and fits; 248 would wrap to 0, so it
    // is turned away with nothing posted.
    if (request.evdevCode > 255 - 8) {
        return {};
    }
    const auto keycode = static_cast<std::uint8_t>(request.evdevCode + 8);
    // Erasing clears the mark along with the check, so the next press of this keycode is judged
    // afresh.
    if (!request.isDown && typedAsText_.erase(keycode) > 0) {
        return {};
    }
    // Has to be read before anything is posted, to have a state to compare with. It costs a round
    // trip, hence only on request.
    std::optional<std::uint8_t> groupBefore;
    if (request.watchLayoutSwitch) {
        groupBefore = lockedGroup();
    }
    // Modifier keys bypass withModifiers, which would undo them: with shift wanted and none held
    // it would press 50, let the post press 50 again, then release it, and Shift would not stay
    // down. Sent plainly, the key stays in heldKeys_ for later calls to see.
    if (request.isModifierKey) {
        fakeKey(keycode, request.isDown);
    } else if (request.isDown && !request.text.empty() && !layoutGives(keycode, request)) {
        // Text of several characters always comes here, because layoutGives accepts exactly one.
        for (char32_t character : request.text) {
            typeCharacter(character);
        }
        typedAsText_.insert(keycode);
    } else {
        // Only this one event sits between the modifier changes. Modifiers pressed for a key press
        // are up again when the call returns, while the key itself stays down until its own
        // release.
        auto post = [&] { fakeKey(keycode, request.isDown); };
        withModifiers(request.modifiers, post);
    }
    connection_->flush();
    KeyOutcome outcome;
    if (groupBefore) {
        // The server takes requests in order, so this state already reflects any switch the key caused.
        outcome.layoutSwitched = lockedGroup() != *groupBefore;
    }
    return outcome;
}

// Tells whether pressing this keycode in the current group, with or without Shift, yields the
// requested character. A false answer makes key() type the text through a spare keycode instead.
bool XTestInjectionBackend::layoutGives(std::uint8_t keycode, const KeyRequest& request) {
    if (request.text.size() != 1) {
        return false;
    }
    ensureXkb();
    auto* c = connection_->xcb();
    // If the spares still need the whole keymap, the mapping request below is widened to cover it,
    // which saves a separate fetch.
    const bool fetchAll = spares_->needsKeymap();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint8_t first = fetchAll ? setup->min_keycode : keycode;
    // The count fits its 8 bits: the widest range X allows, 8 to 255, gives 248.
    const auto count = static_cast<std::uint8_t>(fetchAll ? setup->max_keycode - setup->min_keycode + 1 : 1);
    // Both requests are sent before either reply is awaited, so they share one round trip.
    auto stateCookie = xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD);
    auto mappingCookie = xcb_get_keyboard_mapping(c, first, count);
    auto state = connection_->reply(xcb_xkb_get_state_reply, stateCookie, "XkbGetState");
    auto mapping = connection_->reply(xcb_get_keyboard_mapping_reply, mappingCookie, "GetKeyboardMapping");
    if (fetchAll) {
        spares_->learn(*connection_, *mapping);
    }
    const int perKey = mapping->keysyms_per_keycode;
    // The reply holds perKey keysyms for each keycode, starting at `first`. With first 8, keycode
    // 38 and perKey 7, the row starts at entry 210; when only this keycode was fetched the offset
    // is 0.
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get()) + (keycode - first) * perKey;
    // Caps Lock changes what letters give, and groups past the second are not in the core mapping's
    // fixed places: those cases type the text instead.
    if ((state->mods & XCB_MOD_MASK_LOCK) != 0 || state->group > 1) {
        return false;
    }
    // The core mapping puts the first group in columns 0 and 1 and the second in 2 and 3,
    // unshifted before shifted. The second group (state->group 1) with Shift reads column 3.
    const int base = state->group * 2;
    const int index = base + (request.modifiers.shift ? 1 : 0);
    if (index >= perKey) {
        return false;
    }
    xcb_keysym_t sym = syms[index];
    // An empty shifted column means Shift changes nothing for this key, so the unshifted keysym of
    // the same group counts.
    if (sym == XCB_NO_SYMBOL && index > base) {
        sym = syms[base];
    }
    return sym != XCB_NO_SYMBOL && xkb_keysym_to_utf32(sym) == static_cast<std::uint32_t>(request.text[0]);
}

// Types one character by pressing and releasing a spare keycode bound to its keysym. A character
// without a keysym, or one for which no spare can be had, is skipped and the rest of the text goes
// on.
void XTestInjectionBackend::typeCharacter(char32_t character) {
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
    if (keysym == XKB_KEY_NoSymbol) {
        return;
    }
    // Text of several characters leaves layoutGives before it reaches learn(), so the keymap may
    // not be known yet.
    spares_->ensureKnown(*connection_);
    // `this` names the owner of the binding; releaseAll passes the same pointer to give it back.
    const std::optional<std::uint8_t> spare = spares_->bind(*connection_, this, keysym);
    if (!spare) {
        return;
    }
    // Typed text stands alone: held modifiers would turn it into a shortcut.
    auto post = [&] {
        fakeKey(*spare, true);
        fakeKey(*spare, false);
    };
    withModifiers(HeldModifiers{}, post);
}

// The server expects a client to send UseExtension before other XKB requests. The flag is set only
// after the reply arrived, so a failed attempt is made again on the next call.
void XTestInjectionBackend::ensureXkb() {
    if (!xkbReady_) {
        connection_->reply(xcb_xkb_use_extension_reply, xcb_xkb_use_extension(connection_->xcb(), 1, 0),
                           "XkbUseExtension");
        xkbReady_ = true;
    }
}

// Reads the locked group, not the effective one, so a group that is merely latched or held down
// does not look like a layout switch to key().
std::uint8_t XTestInjectionBackend::lockedGroup() {
    ensureXkb();
    auto state = connection_->reply(xcb_xkb_get_state_reply,
                                    xcb_xkb_get_state(connection_->xcb(), XCB_XKB_ID_USE_CORE_KBD), "XkbGetState");
    return state->lockedGroup;
}

// In X, wheel steps are clicks of buttons 4 to 7. scroll(3, -1) sends three clicks of button 4 and
// one of button 7; a count of 0 selects a button but clicks it zero times.
void XTestInjectionBackend::scroll(int verticalClicks, int horizontalClicks) {
    auto click = [this](DesktopButton button, int count) {
        for (int i = 0; i < count; ++i) {
            fakeButton(button, true);
            fakeButton(button, false);
        }
    };
    click(verticalClicks > 0 ? 4 : 5, std::abs(verticalClicks));
    click(horizontalClicks > 0 ? 6 : 7, std::abs(horizontalClicks));
    connection_->flush();
}

// Asks the window manager to activate the top-most client window at the point, or sets the focus
// itself when no client list is published.
void XTestInjectionBackend::activateWindowAt(ScreenPoint at) {
    auto* c = connection_->xcb();
    const xcb_window_t root = connection_->root();
    auto stacking = connection_->reply(
        xcb_get_property_reply,
        xcb_get_property(c, 0, root, connection_->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 65536),
        "GetProperty");
    const auto* listed = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
    // The value length is in bytes and a window id takes 4, so 12 bytes give three windows. A
    // missing property has length 0 and gives an empty list.
    std::vector<xcb_window_t> windows(listed, listed + xcb_get_property_value_length(stacking.get()) / 4);

    if (windows.empty()) {
        // No window manager: focus the top-level window under the point directly.
        auto under = connection_->reply(xcb_translate_coordinates_reply,
                                        xcb_translate_coordinates(c, root, root, static_cast<std::int16_t>(at.x),
                                                                  static_cast<std::int16_t>(at.y)),
                                        "TranslateCoordinates");
        // No child means the point lies on the bare root, and the focus stays as it is.
        if (under->child != XCB_NONE) {
            connection_->check(xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, under->child, XCB_CURRENT_TIME),
                               "SetInputFocus");
        }
        return;
    }

    // The list runs bottom to top. Ask about every window at once, then take the top-most viewable one
    // that holds the point; windows that vanished meanwhile answer with errors and are passed over.
    struct Questions {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Questions> questions;
    // Walks the list backwards, so the first match in the loop below is the top-most window.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        questions.push_back({*it, xcb_get_window_attributes(c, *it), xcb_get_geometry(c, *it),
                             xcb_translate_coordinates(c, *it, root, 0, 0)});
    }
    std::optional<xcb_window_t> target;
    for (const auto& q : questions) {
        xcb_generic_error_t* error = nullptr;
        auto attributes = take(xcb_get_window_attributes_reply(c, q.attributes, &error), error);
        error = nullptr;
        auto geometry = take(xcb_get_geometry_reply(c, q.geometry, &error), error);
        error = nullptr;
        auto origin = take(xcb_translate_coordinates_reply(c, q.origin, &error), error);
        // The loop keeps going after a hit: each request already sent has a reply to collect,
        // which would otherwise stay queued in the connection.
        if (target || !attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        // Geometry is relative to the parent, often a window manager's frame, so the position
        // comes from translating the window's (0, 0) to the root. The far edges are excluded:
        // origin 100 and width 200 cover 100 to 299.
        if (at.x >= origin->dst_x && at.x < origin->dst_x + geometry->width && at.y >= origin->dst_y &&
            at.y < origin->dst_y + geometry->height) {
            target = q.window;
        }
    }
    if (!target) {
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    // This is the window to activate, not the destination: the message itself goes to the root,
    // where the two substructure masks below bring it to the window manager.
    message.window = *target;
    message.type = connection_->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // from a pager-like tool: window managers honour it without a user time
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    connection_->flush();
}

void XTestInjectionBackend::releaseAll() {
    if (!connection_->isUsable()) {
        return;
    }
    // Iterates over a copy, because fakeButton erases from the set and would invalidate the
    // iterator in use. The same holds for the keys below.
    for (DesktopButton button : std::vector<DesktopButton>(heldButtons_.begin(), heldButtons_.end())) {
        fakeButton(button, false);
    }
    for (std::uint8_t keycode : std::vector<std::uint8_t>(heldKeys_.begin(), heldKeys_.end())) {
        fakeKey(keycode, false);
    }
    typedAsText_.clear();
    // Comes after the key releases, so no keycode of ours is still down when its binding is given
    // up.
    spares_->release(*connection_, this);
    // Wait until the server took it all: the caller may be about to close the connection.
    connection_->reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection_->xcb()), "GetInputFocus");
}

} // namespace orvant::input
