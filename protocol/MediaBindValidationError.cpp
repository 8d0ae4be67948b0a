/*
 * Gives each bind failure the text of its enumerator name; a value outside the three cases falls
 * through the switch to "unknown".
 */
#include "protocol/MediaBindValidationError.h"

namespace orvant {

const char* MediaBindValidationError::caseName(Case errorCase) noexcept {
    switch (errorCase) {
    case Case::malformedPacket:
        return "malformedPacket";
    case Case::rejected:
        return "rejected";
    case Case::tokenAlreadyConsumed:
        return "tokenAlreadyConsumed";
    }
    return "unknown";
}

} // namespace orvant
