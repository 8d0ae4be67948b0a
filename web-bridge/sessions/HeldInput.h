#pragma once

#include "protocol/PointerInputEvent.h"

#include <cstdint>
#include <set>

namespace orvant {

// The keys and pointer buttons one browser holds down on the host, so that they can be let go when the
// browser leaves without sending their releases.
class HeldInput {
public:
    void key(std::uint16_t hidUsage, bool isDown);
    void pointer(const PointerInputEvent& event, std::uint32_t displayID);

    const std::set<std::uint16_t>& keys() const { return keys_; }
    const std::set<PointerButton>& buttons() const { return buttons_; }
    // Where the browser last put the pointer, and on which display.
    PointerInputEvent lastPosition() const;
    std::uint32_t displayID() const { return displayID_; }

private:
    std::set<std::uint16_t> keys_;
    std::set<PointerButton> buttons_;
    std::uint32_t normalizedX_ = 0;
    std::uint32_t normalizedY_ = 0;
    std::uint32_t displayID_ = 0;
};

} // namespace orvant
