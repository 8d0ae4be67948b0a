#pragma once

#include "protocol/FlagSet.h"

#include <cstdint>

namespace orvant {

// Modifier keys held with a key or pointer event. Bits 6 to 15 have no member and are carried unchanged.
struct KeyboardModifiers : FlagSet<KeyboardModifiers, std::uint16_t> {
    using FlagSet::FlagSet;

    static const KeyboardModifiers shift;
    static const KeyboardModifiers control;
    static const KeyboardModifiers option;
    static const KeyboardModifiers command;
    static const KeyboardModifiers capsLock;
    static const KeyboardModifiers function;
};

inline constexpr KeyboardModifiers KeyboardModifiers::shift{0x0001};
inline constexpr KeyboardModifiers KeyboardModifiers::control{0x0002};
inline constexpr KeyboardModifiers KeyboardModifiers::option{0x0004};
inline constexpr KeyboardModifiers KeyboardModifiers::command{0x0008};
inline constexpr KeyboardModifiers KeyboardModifiers::capsLock{0x0010};
inline constexpr KeyboardModifiers KeyboardModifiers::function{0x0020};

} // namespace orvant
