/*
 * Defines the error for a TLS identity that cannot be converted, pairing its one enum case with a
 * text entry.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

namespace orvant {

enum class TLSConfigurationErrorCase { identityConversionFailed };

class TLSConfigurationError : public OrvantError<TLSConfigurationError, TLSConfigurationErrorCase> {
public:
    static constexpr CaseTexts<Case, 1> texts{{"identityConversionFailed"}};
    using OrvantError::OrvantError;
};

} // namespace orvant
