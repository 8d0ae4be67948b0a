#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>
#include <string_view>

namespace orvant {

enum class UnattendedPasswordErrorCase { notSaved, notRemoved };

// The unattended password's file could not be written or removed: what is in memory then differs from what
// the next start will find.
class UnattendedPasswordError : public OrvantError<UnattendedPasswordError, UnattendedPasswordErrorCase> {
public:
    static constexpr CaseTexts<Case, 2> texts{{
        "The unattended password could not be saved",
        "The unattended password could not be removed",
    }};

    using OrvantError::OrvantError;

    // The text above, ": " and the system's reason.
    static UnattendedPasswordError because(Case errorCase, std::string_view reason) {
        return UnattendedPasswordError(errorCase, std::string(texts[errorCase]) + ": " + std::string(reason));
    }
};

} // namespace orvant
