#pragma once

#include "protocol/CaseError.h"

namespace orvant {

enum class TLSConfigurationErrorCase { identityConversionFailed };

class TLSConfigurationError : public CaseError<TLSConfigurationError, TLSConfigurationErrorCase> {
public:
    using CaseError::CaseError;
    static const char* caseName(Case) { return "identityConversionFailed"; }
};

} // namespace orvant
