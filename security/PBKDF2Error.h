#pragma once

#include "platform/runtime/OrvantError.h"

namespace orvant {

enum class PBKDF2ErrorCase { invalidParameters };

// Out-of-bounds parameters of a derivation or of a password verifier. Shows only its case name.
class PBKDF2Error : public OrvantError<PBKDF2Error, PBKDF2ErrorCase> {
public:
    static constexpr CaseTexts<Case, 1> texts{{"invalidParameters"}};

    static PBKDF2Error invalidParameters() { return PBKDF2Error(Case::invalidParameters); }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
