#pragma once

#include "protocol/CaseError.h"

namespace orvant {

enum class CapabilityNegotiationCase { noCommonCodec, nonIntegralLogicalSize };

class CapabilityNegotiationError : public CaseError<CapabilityNegotiationError, CapabilityNegotiationCase> {
public:
    using CaseError::CaseError;

    static const char* caseName(Case errorCase) noexcept;
};

} // namespace orvant
