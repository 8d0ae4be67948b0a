#pragma once

#include "protocol/Bytes.h"

#include <optional>

namespace orvant {

enum class ScrollPhase : std::uint8_t { none = 0, began = 1, changed = 2, ended = 3, cancelled = 4 };

std::optional<ScrollPhase> scrollPhaseFromRawValue(std::uint8_t raw);

// A viewer's scroll: deltas in 16.16 fixed point, pixels when precise, lines otherwise.
struct ScrollInputEvent {
    std::int32_t deltaXFixed16_16 = 0;
    std::int32_t deltaYFixed16_16 = 0;
    ScrollPhase phase = ScrollPhase::none;
    bool precise = false;

    Bytes encodeTLV() const;
    static ScrollInputEvent decodeTLV(ByteView body);

    friend bool operator==(const ScrollInputEvent&, const ScrollInputEvent&) = default;
};

} // namespace orvant
