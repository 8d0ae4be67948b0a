#pragma once

#include "platform/runtime/OrvantError.h"

namespace orvant {

enum class KeychainStoreErrorCase { malformedRecord, malformedSecret };

// The error of the verifier and secret stores' content. File system failures are not wrapped: they
// arrive as std::filesystem::filesystem_error.
class KeychainStoreError : public OrvantError<KeychainStoreError, KeychainStoreErrorCase> {
public:
    static constexpr CaseTexts<Case, 2> texts{{
        "Password verifier record is malformed",
        "Stored secret is not valid UTF-8",
    }};

    static KeychainStoreError malformedRecord() { return KeychainStoreError(Case::malformedRecord); }
    static KeychainStoreError malformedSecret() { return KeychainStoreError(Case::malformedSecret); }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
