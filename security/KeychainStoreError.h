#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class KeychainStoreErrorCase { status, malformedRecord, malformedSecret };

// The error of the verifier and secret stores, file and keychain forms alike. File system failures are not
// wrapped: they arrive as std::filesystem::filesystem_error.
class KeychainStoreError : public OrvantError<KeychainStoreError, KeychainStoreErrorCase> {
public:
    static constexpr CaseTexts<Case, 3> texts{{
        "Secret store operation failed: ", // followed by the status
        "Password verifier record is malformed",
        "Stored secret is not valid UTF-8",
    }};

    // errSecNotAvailable: the status of every keychain write here, where no keychain exists.
    static constexpr std::int32_t noKeychainAvailable = -25291;

    static KeychainStoreError status(std::int32_t code) { return KeychainStoreError(code); }
    static KeychainStoreError malformedRecord() { return KeychainStoreError(Case::malformedRecord); }
    static KeychainStoreError malformedSecret() { return KeychainStoreError(Case::malformedSecret); }

    // The keychain status, for status.
    std::int32_t code() const { return code_; }

private:
    using OrvantError::OrvantError;
    explicit KeychainStoreError(std::int32_t code)
        : OrvantError(Case::status, tableTextWith(Case::status, std::to_string(code)))
        , code_(code) {}

    std::int32_t code_ = 0;
};

} // namespace orvant
