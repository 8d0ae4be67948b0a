/*
 * Lends unused keycodes to callers that need a keysym typed. The keymap is learned first, which
 * yields the spare keycodes; binding then picks one and rewrites its mapping on the server, and
 * releasing blanks it again. The mutex covers the bookkeeping, while requests to the server are
 * sent after it is dropped. A replaced keymap only raises a flag, and the next learning starts
 * over.
 */
#include "platform/input/SpareKeycodes.h"

#include <algorithm>
#include <map>

namespace orvant::input {
namespace {

// With eight spares bound, a ninth distinct keysym takes over a binding.
constexpr std::size_t maximumSpares = 8;

} // namespace

std::shared_ptr<SpareKeycodes> SpareKeycodes::of(const x11::X11Connection& connection) {
    static std::mutex registryLock;
    static std::map<std::string, std::weak_ptr<SpareKeycodes>> tables;
    // Held across lookup and creation, so two threads asking for one display get the same table.
    // The registry keeps weak pointers: a table dies with its last holder, and a later call makes
    // a fresh one.
    std::lock_guard guard(registryLock);
    std::weak_ptr<SpareKeycodes>& entry = tables[connection.displayName()];
    std::shared_ptr<SpareKeycodes> table = entry.lock();
    if (!table) {
        table = std::make_shared<SpareKeycodes>();
        entry = table;
    }
    return table;
}

bool SpareKeycodes::needsKeymap() const {
    std::lock_guard guard(lock_);
    return !known_ || replaced_.load();
}

void SpareKeycodes::keymapReplaced() {
    // Only the atomic flag is touched, so the connection's reader never waits for the mutex.
    replaced_ = true;
}

void SpareKeycodes::learn(const x11::X11Connection& connection, const xcb_get_keyboard_mapping_reply_t& mapping) {
    const xcb_setup_t* setup = xcb_get_setup(connection.xcb());
    const int perKey = mapping.keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(&mapping);
    std::lock_guard guard(lock_);
    bindings_.clear();
    spares_.clear();
    for (int keycode = setup->max_keycode; keycode >= setup->min_keycode && spares_.size() < maximumSpares;
         --keycode) {
        // The keysyms lie in one flat array starting at min_keycode. With a minimum of 8 and 7
        // keysyms per key, keycode 10 starts at index 14. The mapping passed in must therefore
        // cover the whole keycode range.
        const xcb_keysym_t* key = syms + (keycode - setup->min_keycode) * perKey;
        if (std::all_of(key, key + perKey, [](xcb_keysym_t sym) { return sym == XCB_NO_SYMBOL; })) {
            spares_.push_back(static_cast<std::uint8_t>(keycode));
        }
    }
    keysymsPerKeycode_ = perKey;
    known_ = true;
    replaced_ = false;
}

void SpareKeycodes::ensureKnown(const x11::X11Connection& connection) {
    if (!needsKeymap()) {
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection.xcb());
    auto mapping = connection.reply(
        xcb_get_keyboard_mapping_reply,
        xcb_get_keyboard_mapping(connection.xcb(), setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        "GetKeyboardMapping");
    learn(connection, *mapping);
}

std::optional<std::uint8_t> SpareKeycodes::bind(const x11::X11Connection& connection, const void* user,
                                                std::uint32_t keysym) {
    std::uint8_t keycode = 0;
    {
        std::lock_guard guard(lock_);
        if (spares_.empty()) {
            return std::nullopt;
        }
        ++uses_;
        // A keysym already bound is shared: the caller joins its users and no request goes out.
        auto bound = std::find_if(bindings_.begin(), bindings_.end(), [&](const auto& b) { return b.keysym == keysym; });
        if (bound != bindings_.end()) {
            bound->lastUse = uses_;
            bound->users.insert(user);
            return bound->keycode;
        }
        Binding* slot = nullptr;
        const auto free = std::find_if(spares_.begin(), spares_.end(), [&](std::uint8_t spare) {
            return std::none_of(bindings_.begin(), bindings_.end(), [&](const auto& b) { return b.keycode == spare; });
        });
        if (free != spares_.end()) {
            bindings_.push_back({*free, 0, 0, {}});
            slot = &bindings_.back();
        } else {
            // Every spare is bound here and there is at least one spare, so bindings_ is not empty
            // and the minimum exists.
            slot = &*std::min_element(bindings_.begin(), bindings_.end(),
                                      [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        }
        slot->keysym = keysym;
        slot->lastUse = uses_;
        slot->users = {user};
        keycode = slot->keycode;
    }
    // Called outside the block above because setMapping locks the same mutex, which is not
    // recursive.
    setMapping(connection, keycode, keysym);
    return keycode;
}

void SpareKeycodes::release(const x11::X11Connection& connection, const void* user) {
    std::vector<std::uint8_t> unbound;
    {
        std::lock_guard guard(lock_);
        for (auto& binding : bindings_) {
            // Only a binding this user held, and was the last to hold, is collected for blanking.
            if (binding.users.erase(user) > 0 && binding.users.empty()) {
                unbound.push_back(binding.keycode);
            }
        }
        std::erase_if(bindings_, [](const auto& binding) { return binding.users.empty(); });
        // A replaced keymap already dropped the bindings; its keys are no longer ours to clear.
        if (replaced_.load()) {
            unbound.clear();
        }
    }
    for (std::uint8_t keycode : unbound) {
        setMapping(connection, keycode, XCB_NO_SYMBOL);
    }
}

void SpareKeycodes::setMapping(const x11::X11Connection& connection, std::uint8_t keycode,
                               std::uint32_t keysym) const {
    int perKey = 0;
    {
        std::lock_guard guard(lock_);
        perKey = keysymsPerKeycode_;
    }
    // Every level of every group gives the keysym, whatever group and Shift state are current.
    std::vector<xcb_keysym_t> syms(static_cast<std::size_t>(perKey), keysym);
    // Changes one keycode. The request is queued without waiting for a reply, ahead of key events
    // sent later on this connection.
    xcb_change_keyboard_mapping(connection.xcb(), 1, keycode, static_cast<std::uint8_t>(perKey), syms.data());
}

} // namespace orvant::input
