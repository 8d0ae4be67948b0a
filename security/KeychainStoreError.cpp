/*
 * Builds the keychain store errors: the factories pair a case with its message, and the
 * constructor gives the text to DescribedError.
 */
#include "security/KeychainStoreError.h"

#include <utility>

namespace orvant {

KeychainStoreError::KeychainStoreError(Case kind, std::string text, std::int32_t code)
    : DescribedError(std::move(text))
    , kind_(kind)
    , code_(code) {}

// The code is kept and also shown: status(-5) reads "Keychain operation failed: -5".
KeychainStoreError KeychainStoreError::status(std::int32_t code) {
    return {Case::status, "Keychain operation failed: " + std::to_string(code), code};
}

KeychainStoreError KeychainStoreError::malformedRecord() {
    return {Case::malformedRecord, "Keychain password verifier record is malformed"};
}

KeychainStoreError KeychainStoreError::malformedSecret() {
    return {Case::malformedSecret, "Keychain secret is not valid UTF-8"};
}

} // namespace orvant
