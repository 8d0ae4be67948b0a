/*
 * Gives each negotiation case its literal name, and "unknown" for a value outside the enumeration.
 */
#include "protocol/CapabilityNegotiationError.h"

namespace orvant {

const char* CapabilityNegotiationError::caseName(Case errorCase) noexcept {
    switch (errorCase) {
    case Case::noCommonCodec:
        return "noCommonCodec";
    case Case::nonIntegralLogicalSize:
        return "nonIntegralLogicalSize";
    }
    return "unknown";
}

} // namespace orvant
