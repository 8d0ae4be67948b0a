/*
 * Defines the error for a session offer that cannot be made.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

namespace orvant {

enum class CapabilityNegotiationCase { noCommonCodec, nonIntegralLogicalSize };

// Shows its case name.
class CapabilityNegotiationError : public OrvantError<CapabilityNegotiationError, CapabilityNegotiationCase> {
public:
    // Listed in enumerator order; a new case needs its text and a higher count.
    static constexpr CaseTexts<Case, 2> texts{{"noCommonCodec", "nonIntegralLogicalSize"}};
    using OrvantError::OrvantError;
};

} // namespace orvant
