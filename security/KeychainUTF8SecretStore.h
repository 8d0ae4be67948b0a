#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// The keychain form of the secret store; like KeychainPasswordVerifierStore it finds nothing and cannot save.
class KeychainUTF8SecretStore {
public:
    KeychainUTF8SecretStore(std::string service, std::string account)
        : service_(std::move(service))
        , account_(std::move(account)) {}

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

    void save(std::string_view secret) const;
    std::optional<std::string> load() const;

private:
    std::string service_;
    std::string account_;
};

} // namespace orvant
