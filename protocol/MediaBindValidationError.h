#pragma once

#include "protocol/CaseError.h"

namespace orvant {

enum class MediaBindValidationCase { malformedPacket, rejected, tokenAlreadyConsumed };

class MediaBindValidationError : public CaseError<MediaBindValidationError, MediaBindValidationCase> {
public:
    using CaseError::CaseError;

    static const char* caseName(Case errorCase) noexcept;
};

} // namespace orvant
