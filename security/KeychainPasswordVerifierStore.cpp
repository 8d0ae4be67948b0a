/*
 * Refuses to save a verifier and reports none on load, so a caller sees an empty store until it
 * tries to write.
 */
#include "security/KeychainPasswordVerifierStore.h"

#include "security/KeychainStoreError.h"

namespace orvant {

void KeychainPasswordVerifierStore::save(const PasswordVerifier&) const {
    throw KeychainStoreError::status(KeychainStoreError::noKeychainAvailable);
}

std::optional<PasswordVerifier> KeychainPasswordVerifierStore::load() const {
    return std::nullopt;
}

void KeychainPasswordVerifierStore::remove() const {}

} // namespace orvant
