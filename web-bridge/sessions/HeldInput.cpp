#include "web-bridge/sessions/HeldInput.h"

namespace orvant {

void HeldInput::key(std::uint16_t hidUsage, bool isDown) {
    if (isDown)
        keys_.insert(hidUsage);
    else
        keys_.erase(hidUsage);
}

void HeldInput::pointer(const PointerInputEvent& event, std::uint32_t displayID) {
    normalizedX_ = event.normalizedX;
    normalizedY_ = event.normalizedY;
    displayID_ = displayID;
    if (event.kind == PointerEventKind::buttonDown)
        buttons_.insert(event.button);
    else if (event.kind == PointerEventKind::buttonUp)
        buttons_.erase(event.button);
}

PointerInputEvent HeldInput::lastPosition() const {
    PointerInputEvent event;
    event.kind = PointerEventKind::buttonUp;
    event.normalizedX = normalizedX_;
    event.normalizedY = normalizedY_;
    return event;
}

} // namespace orvant
