/*
 * Presents the layout groups of the X core keyboard as input sources and switches between them by
 * locking a group. readSources builds the list from the server's keymap and the rules property,
 * keyboardSources caches it, and currentSource and select use a position in that list as the group
 * number. The cache is dropped only by the event handler that observeChanges installs; until that
 * is called, the first list read stays in use.
 */
#include "platform/input/XkbInputSourceBackend.h"

#include "platform/log/Logger.h"
#include "platform/x11/XcbXkb.h"

#include <memory>
#include <xkbcommon/xkbcommon-x11.h>

namespace orvant::input {
namespace {

constexpr Logger logger("local.orvant.input", "InputSource");

struct ContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The comma-separated layouts and variants of the rules the keymap was built from ("us,ru", ",phonetic").
std::vector<std::string> layoutsOfRules(x11::X11Connection& connection) {
    // The length is counted in 4-byte units, so up to 4096 bytes are read. A missing property
    // gives no text, and the function then returns an empty list.
    auto property = connection.reply(
        xcb_get_property_reply,
        xcb_get_property(connection.xcb(), 0, connection.root(), connection.atom("_XKB_RULES_NAMES"),
                         XCB_ATOM_STRING, 0, 1024),
        "GetProperty");
    const auto* text = static_cast<const char*>(xcb_get_property_value(property.get()));
    std::vector<std::string> fields;
    std::string field;
    // Each field ends with a NUL. For "evdev", "pc105", "us,ru", ",phonetic" in turn, fields[2]
    // becomes "us,ru" and fields[3] ",phonetic".
    for (int i = 0; i < xcb_get_property_value_length(property.get()); ++i) {
        if (text[i] == '\0') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // Keeps a last field that lacks its NUL. If the text did end with one, this adds an empty
    // field at the end.
    fields.push_back(field);
    // Empty parts are kept so that positions still match: ",phonetic" splits into "" and
    // "phonetic", which puts the variant on the second layout.
    auto split = [](const std::string& list) {
        std::vector<std::string> parts(1);
        for (char ch : list) {
            if (ch == ',') {
                parts.emplace_back();
            } else {
                parts.back() += ch;
            }
        }
        return parts;
    };
    // Fields: rules, model, layout, variant, options.
    std::vector<std::string> layouts = fields.size() > 2 ? split(fields[2]) : std::vector<std::string>{};
    std::vector<std::string> variants = fields.size() > 3 ? split(fields[3]) : std::vector<std::string>{};
    // "us,ru" with ",phonetic" becomes "us" and "ru(phonetic)". Layouts beyond the end of the
    // variant list stay plain.
    for (std::size_t i = 0; i < layouts.size() && i < variants.size(); ++i) {
        if (!variants[i].empty()) {
            layouts[i] += "(" + variants[i] + ")";
        }
    }
    return layouts;
}

} // namespace

XkbInputSourceBackend::XkbInputSourceBackend(std::shared_ptr<x11::X11Connection> connection,
                                             x11::X11Connection::Dispatch dispatch)
    : connection_(std::move(connection))
    , dispatch_(std::move(dispatch))
    , cachedSources_(std::make_shared<std::optional<std::vector<InputSourceProperties>>>()) {
    // Has to run before any other XKB request on the connection. It returns 0 on failure; xkb_
    // then stays empty, which readSources and observeChanges check before doing anything.
    if (xkb_x11_setup_xkb_extension(connection_->xcb(), 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                    nullptr, nullptr, nullptr) != 0) {
        xkb_ = connection_->extension(xcb_xkb_id);
    }
    if (!xkb_) {
        logger.error("the X display has no XKEYBOARD extension: input sources are unavailable");
    }
}

XkbInputSourceBackend::~XkbInputSourceBackend() = default;

std::optional<InputSourceProperties> XkbInputSourceBackend::currentSource() {
    auto sources = keyboardSources();
    if (!sources) {
        return std::nullopt;
    }
    try {
        auto state = connection_->reply(xcb_xkb_get_state_reply,
                                        xcb_xkb_get_state(connection_->xcb(), XCB_XKB_ID_USE_CORE_KBD),
                                        "XkbGetState");
        // A group past the end of the list yields no source instead of an out-of-range read. Only
        // the list is cached; the group is asked of the server on each call.
        if (state->group < sources->size()) {
            return (*sources)[state->group];
        }
    } catch (const x11::X11Error& error) {
        logger.error("reading the keyboard group failed: {}", error.what());
    }
    return std::nullopt;
}

std::optional<std::vector<InputSourceProperties>> XkbInputSourceBackend::keyboardSources() {
    // A failed read leaves the cache empty, so the next call tries again.
    if (!cachedSources_->has_value()) {
        *cachedSources_ = readSources();
    }
    return *cachedSources_;
}

// Without the extension or a readable keymap there is no list at all. A failure to read the rules
// costs only the layout names, and the groups are still listed.
std::optional<std::vector<InputSourceProperties>> XkbInputSourceBackend::readSources() {
    if (!xkb_) {
        return std::nullopt;
    }
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection_->xcb());
    std::unique_ptr<xkb_keymap, KeymapFree> keymap;
    if (context && device >= 0) {
        keymap.reset(
            xkb_x11_keymap_new_from_device(context.get(), connection_->xcb(), device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    if (!keymap) {
        logger.error("the keyboard's keymap cannot be read");
        return std::nullopt;
    }
    std::vector<std::string> layouts;
    try {
        layouts = layoutsOfRules(*connection_);
    } catch (const x11::X11Error& error) {
        logger.error("reading the keyboard's layouts failed: {}", error.what());
    }
    std::vector<InputSourceProperties> sources;
    const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap.get());
    for (xkb_layout_index_t group = 0; group < count; ++group) {
        const char* name = xkb_keymap_layout_get_name(keymap.get(), group);
        std::string groupName = name != nullptr ? name : "";
        // Groups count from 0 but the fallback name from 1: with no layout known, group 0 becomes
        // "group1".
        std::string layout = group < layouts.size() ? layouts[group] : "group" + std::to_string(group + 1);
        // The id keeps an empty group name, as in "xkb.us.", while the displayed name falls back
        // to the layout.
        sources.push_back({"xkb." + layout + "." + groupName, groupName.empty() ? layout : groupName, true});
    }
    return sources;
}

// Returns 0 once the group is locked, 1 if the server refused the request, and -1 for an unknown
// id, an unavailable list or another connection failure. If two groups share an id, the first is
// taken.
int XkbInputSourceBackend::select(const std::string& id) {
    auto sources = keyboardSources();
    if (!sources) {
        return -1;
    }
    for (std::size_t group = 0; group < sources->size(); ++group) {
        if ((*sources)[group].id == id) {
            try {
                // The 1 asks for the group to be locked. The zero masks leave modifier locks and
                // latches alone, and the checked form brings a refusal back as an exception.
                connection_->check(xcb_xkb_latch_lock_state_checked(connection_->xcb(), XCB_XKB_ID_USE_CORE_KBD, 0,
                                                                    0, 1, static_cast<std::uint8_t>(group), 0, 0, 0),
                                   "XkbLatchLockState");
                return 0;
            } catch (const x11::X11Error& error) {
                return error.errorCase() == x11::X11ErrorCase::requestFailed ? 1 : -1;
            }
        }
    }
    return -1;
}

void XkbInputSourceBackend::observeChanges(std::function<void()> changed) {
    if (!xkb_) {
        return;
    }
    const std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY | XCB_XKB_EVENT_TYPE_NAMES_NOTIFY;
    // All XKB events share this one event code; the kind is told apart below.
    const std::uint8_t xkbEvent = xkb_->firstEvent;
    // The handler shares the cache by reference count and does not capture `this`.
    auto cache = cachedSources_;
    auto onEvent = [xkbEvent, cache, changed = std::move(changed)](const x11::X11Event& event) {
        if (x11::eventCode(*event) != xkbEvent) {
            return;
        }
        // Byte 1 of every XKB event is its kind.
        const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event.get())[1];
        // A state event only moves to another group of the same keymap, so the list stays valid
        // and is kept.
        if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_NAMES_NOTIFY) {
            cache->reset();
        }
        // Called after the cache is dropped, so a callback that asks for the sources gets a fresh
        // list.
        changed();
    };
    // Subscribing before the events are selected leaves no gap in which one could arrive without a
    // handler.
    subscription_ = connection_->subscribe(dispatch_, onEvent);

    // Of the state, only the group matters: modifier presses must not count as a change of source.
    xcb_xkb_select_events_details_t details{};
    // In each pair the first mask says which bits to change and the second gives their new values;
    // a bit missing from the first would keep its old setting.
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    const std::uint16_t anyNewKeyboard =
        XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY | XCB_XKB_NKN_DETAIL_DEVICE_ID;
    details.affectNewKeyboard = anyNewKeyboard;
    details.newKeyboardDetails = anyNewKeyboard;
    details.affectNames = XCB_XKB_NAME_DETAIL_GROUP_NAMES | XCB_XKB_NAME_DETAIL_SYMBOLS;
    details.namesDetails = XCB_XKB_NAME_DETAIL_GROUP_NAMES | XCB_XKB_NAME_DETAIL_SYMBOLS;
    xcb_xkb_select_events_aux(connection_->xcb(), XCB_XKB_ID_USE_CORE_KBD, events, 0, 0, 0, 0, &details);
    // The selection has no reply to wait for, so without a flush it could linger in the buffer and
    // no events would come.
    connection_->flush();
}

} // namespace orvant::input
