/*
 * Defines the error that a failed media bind check raises, with one case for each kind of refusal.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

namespace orvant {

enum class MediaBindValidationCase { malformedPacket, rejected, tokenAlreadyConsumed };

// Shows its case name.
class MediaBindValidationError : public OrvantError<MediaBindValidationError, MediaBindValidationCase> {
public:
    // In the order of the enumerators; change both together.
    static constexpr CaseTexts<Case, 3> texts{{"malformedPacket", "rejected", "tokenAlreadyConsumed"}};
    using OrvantError::OrvantError;
};

} // namespace orvant
