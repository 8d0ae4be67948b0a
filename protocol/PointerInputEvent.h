#pragma once

#include "protocol/Bytes.h"

#include <optional>

namespace orvant {

enum class PointerEventKind : std::uint8_t {
    absoluteMove = 1,
    relativeMove = 2,
    buttonDown = 3,
    buttonUp = 4
};
enum class PointerButton : std::uint8_t { left = 0, right = 1, center = 2, button4 = 3, button5 = 4 };

std::optional<PointerEventKind> pointerEventKindFromRawValue(std::uint8_t raw);
std::optional<PointerButton> pointerButtonFromRawValue(std::uint8_t raw);

// A viewer's pointer event. Positions are normalised over the target display (0 to 2^32 - 1); deltas are
// screen points for relative moves; buttonMask bits: 1 left, 2 right, 4 center.
struct PointerInputEvent {
    PointerEventKind kind = PointerEventKind::absoluteMove;
    std::uint32_t normalizedX = 0;
    std::uint32_t normalizedY = 0;
    std::int32_t deltaX = 0;
    std::int32_t deltaY = 0;
    PointerButton button = PointerButton::left;
    std::uint16_t buttonMask = 0;

    Bytes encodeTLV() const;
    static PointerInputEvent decodeTLV(ByteView body);

    friend bool operator==(const PointerInputEvent&, const PointerInputEvent&) = default;
};

} // namespace orvant
