#pragma once

#include <optional>

namespace orvant {

// The case of an enumeration whose codes run without gaps from first to last, or none.
template <class Enum, class Raw> constexpr std::optional<Enum> enumInRange(Raw raw, Raw first, Raw last) {
    if (raw < first || raw > last) {
        return std::nullopt;
    }
    return static_cast<Enum>(raw);
}

} // namespace orvant
