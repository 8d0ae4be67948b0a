#pragma once

#include "security/DescribedError.h"

#include <cstdint>

namespace orvant {

// The error of the verifier and secret stores, file and keychain forms alike. File system failures are not
// wrapped: they arrive as std::filesystem::filesystem_error.
class KeychainStoreError : public DescribedError {
public:
    enum class Case { status, malformedRecord, malformedSecret };

    // errSecNotAvailable: the status of every keychain write here, where no keychain exists.
    static constexpr std::int32_t noKeychainAvailable = -25291;

    static KeychainStoreError status(std::int32_t code);
    static KeychainStoreError malformedRecord();
    static KeychainStoreError malformedSecret();

    Case kind() const { return kind_; }
    // The keychain status, for status.
    std::int32_t code() const { return code_; }

    friend bool operator==(const KeychainStoreError& a, const KeychainStoreError& b) {
        return a.kind_ == b.kind_ && a.code_ == b.code_;
    }

private:
    KeychainStoreError(Case kind, std::string text, std::int32_t code = 0);

    Case kind_;
    std::int32_t code_;
};

} // namespace orvant
