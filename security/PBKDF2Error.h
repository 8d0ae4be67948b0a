#pragma once

#include "security/DescribedError.h"

namespace orvant {

// Out-of-bounds parameters of a derivation or of a password verifier. Shows only its case name.
class PBKDF2Error : public DescribedError {
public:
    enum class Case { invalidParameters };

    static PBKDF2Error invalidParameters() { return PBKDF2Error(); }

    Case kind() const { return Case::invalidParameters; }
    friend bool operator==(const PBKDF2Error&, const PBKDF2Error&) { return true; }

private:
    PBKDF2Error()
        : DescribedError("invalidParameters") {}
};

} // namespace orvant
