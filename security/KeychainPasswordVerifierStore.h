#pragma once

#include "security/PasswordVerifier.h"

#include <optional>
#include <string>

namespace orvant {

// The keychain form of the verifier store. There is no keychain on this platform: nothing is ever found,
// removing succeeds and saving fails with KeychainStoreError::status(noKeychainAvailable).
class KeychainPasswordVerifierStore {
public:
    KeychainPasswordVerifierStore(std::string service, std::string account)
        : service_(std::move(service))
        , account_(std::move(account)) {}

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

    void save(const PasswordVerifier& verifier) const;
    std::optional<PasswordVerifier> load() const;
    void remove() const;

private:
    std::string service_;
    std::string account_;
};

} // namespace orvant
