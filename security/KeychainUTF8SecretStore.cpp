/*
 * Throws on every save and finds nothing on load, so callers must be ready to keep the secret
 * elsewhere.
 */
#include "security/KeychainUTF8SecretStore.h"

#include "security/KeychainStoreError.h"

namespace orvant {

void KeychainUTF8SecretStore::save(std::string_view) const {
    throw KeychainStoreError::status(KeychainStoreError::noKeychainAvailable);
}

std::optional<std::string> KeychainUTF8SecretStore::load() const {
    return std::nullopt;
}

} // namespace orvant
