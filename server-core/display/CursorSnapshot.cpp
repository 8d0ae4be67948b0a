/*
 * Copies the fields unchanged into one flat JSON object; an empty image stays an empty string.
 */
#include "server-core/display/CursorSnapshot.h"

namespace orvant {

nlohmann::json CursorSnapshot::toDictionary() const {
    return nlohmann::json{
        {"type", "cursorStyle"}, {"seed", seed}, {"style", style},   {"dataUrl", dataUrl},
        {"hotX", hotX},          {"hotY", hotY}, {"width", width}, {"height", height},
    };
}

} // namespace orvant
