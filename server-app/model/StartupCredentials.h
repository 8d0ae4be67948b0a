#pragma once

#include "security/FilePasswordVerifierStore.h"
#include "security/FileUTF8SecretStore.h"
#include "security/PasswordVerifier.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvant {

// The rules of the permanent password: how long it must be and how one is generated.
struct PermanentPasswordRules {
    static constexpr std::size_t minimumBytes = 8;
    static constexpr std::size_t generatedLength = 12;
    // No i, l, o, I, O, 0 or 1: nothing that reads as another character.
    static constexpr std::string_view alphabet =
        "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%^&*";
    static constexpr std::string_view verifierFileName = "Password Verifier.bin";
    static constexpr std::string_view legacyPasswordFileName = "Server Password.txt";

    // At least minimumBytes in UTF-8.
    static bool isLongEnough(std::string_view password) { return password.size() >= minimumBytes; }
    // generatedLength characters, each uniform over the alphabet, from the system's secure generator.
    static std::string generate();
};

// What the start-up check found: the verifier to use (none when no password is configured), the text
// telling how the TLS identity is held, and why the servers must not start.
struct StartupCredentials {
    std::optional<PasswordVerifier> verifier;
    std::string tlsKeyAccessStatus;
    // The identities' failures (TLS identity, host identity key), each naming its file and the reason;
    // empty when both are ready.
    std::optional<std::string> identityFailure;
};

// The verifier file cannot be used: the text names the file and the reason.
class StartupVerifierError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The start-up check, off the model's thread. Loads the verifier; when there is none, a legacy clear
// password file of at least 8 bytes yields one (saved beside it; the file itself is only read, and never
// again once a verifier exists); then makes sure the TLS identity and the host identity key exist (each
// function gives none when it does, else why not). Every failure is logged at error level with its file;
// a verifier file that is unreadable, not a regular file of ours or malformed throws StartupVerifierError.
StartupCredentials loadStartupCredentials(const std::filesystem::path& folder,
                                          const std::function<std::optional<std::string>()>& ensureTLSIdentity,
                                          const std::function<std::optional<std::string>()>& ensureHostIdentityKey);

} // namespace orvant
