#pragma once

#include "platform/x11/X11Connection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvant::input {

// The keycodes of one X display that no key uses, bound to keysyms a layout lacks so that text can be typed
// through them. One table per display, shared by every injector of the process on it: the native server's
// and the browser sessions' each bind through it, so one never rebinds or unbinds a keycode another is
// typing with, and each sees the others' bindings. Bindings are made on the server over the caller's own
// connection, in order with the key events it posts next.
class SpareKeycodes {
public:
    // The table of the display `connection` is on.
    static std::shared_ptr<SpareKeycodes> of(const x11::X11Connection& connection);

    // True until the spares are known, and again after another client replaced the keymap.
    bool needsKeymap() const;
    // Learns the spares from the whole core mapping; bindings are dropped (a new keymap dropped them too).
    void learn(const x11::X11Connection& connection, const xcb_get_keyboard_mapping_reply_t& mapping);
    // Learns the spares when needed, fetching the mapping over `connection`.
    void ensureKnown(const x11::X11Connection& connection);
    // Called from a connection's reader on a keymap of many keys changed at once (setxkbmap and the like).
    void keymapReplaced();

    // The keycode giving `keysym` on every level, bound for `user` over `connection` when no binding gives
    // it yet (the least recently used one is taken over when all are bound); none without spares.
    std::optional<std::uint8_t> bind(const x11::X11Connection& connection, const void* user, std::uint32_t keysym);
    // `user` is done typing: the bindings no other user holds go back to giving nothing.
    void release(const x11::X11Connection& connection, const void* user);

private:
    struct Binding {
        std::uint8_t keycode = 0;
        std::uint32_t keysym = 0;
        std::uint64_t lastUse = 0;
        std::set<const void*> users;
    };

    void setMapping(const x11::X11Connection& connection, std::uint8_t keycode, std::uint32_t keysym) const;

    std::atomic<bool> replaced_{false};
    mutable std::mutex lock_; // guards everything below
    bool known_ = false;
    int keysymsPerKeycode_ = 0;
    std::vector<std::uint8_t> spares_;
    std::vector<Binding> bindings_;
    std::uint64_t uses_ = 0;
};

} // namespace orvant::input
