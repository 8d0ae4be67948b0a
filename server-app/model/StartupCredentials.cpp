/*
 * Gathers what the servers need before they may start: a password verifier and two identities. A
 * verifier that cannot be used ends the check with an exception, while identity failures are
 * collected into the result, so the caller has to look at both. A legacy clear password is
 * considered only when loading gave no verifier and no error. The password generator stands apart
 * from that path and draws its characters through `uniformIndex`.
 */
#include "server-app/model/StartupCredentials.h"

#include "platform/log/Logger.h"
#include "security/KeychainStoreError.h"
#include "security/SecureRandom.h"
#include "security/WhiteSpace.h"

#include <cstring>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "ServerAppModel");

// One draw of 0...alphabet size - 1 without bias: the high half of a 128-bit product, redrawn when the low
// half falls in the short range.
std::size_t uniformIndex(std::uint64_t bound) {
    // This is 2^64 mod `bound`, computed in 64 bits by wrap-around. For the 63-character alphabet
    // it is 16, so a draw whose low half is 0 to 15 is repeated. `bound` must not be 0.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        std::uint64_t value = 0;
        auto bytes = secureRandom(sizeof value);
        std::memcpy(&value, bytes.data(), sizeof value);
        auto product = static_cast<unsigned __int128>(value) * bound;
        if (static_cast<std::uint64_t>(product) >= threshold) {
            // The high half is value * bound / 2^64 rounded down, hence below `bound`. With value
            // 2^63 and bound 63 the product is 31.5 * 2^64, which gives index 31.
            return static_cast<std::size_t>(product >> 64);
        }
    }
}

// Why a store's file cannot be used, in words about files: a refusal already names its file.
std::string reasonOf(const std::exception& error) {
    if (dynamic_cast<const KeychainStoreError*>(&error) != nullptr) {
        return "its content is malformed";
    }
    return error.what();
}

} // namespace

std::string PermanentPasswordRules::generate() {
    std::string password;
    for (std::size_t i = 0; i < generatedLength; ++i) {
        password += alphabet[uniformIndex(alphabet.size())];
    }
    return password;
}

StartupCredentials loadStartupCredentials(const std::filesystem::path& folder,
                                          const std::function<std::optional<std::string>()>& ensureTLSIdentity,
                                          const std::function<std::optional<std::string>()>& ensureHostIdentityKey) {
    FilePasswordVerifierStore verifierStore(folder / PermanentPasswordRules::verifierFileName);
    StartupCredentials found;
    // A failure here must not fall through to the legacy file, or an old password could take the
    // place of one whose verifier is merely unreadable.
    try {
        found.verifier = verifierStore.load();
    } catch (const std::exception& error) {
        const std::string text =
            "The password verifier " + verifierStore.fileURL().string() + " cannot be used: " + reasonOf(error);
        logger.error("{}; the servers stay stopped", text);
        throw StartupVerifierError(text);
    }

    if (!found.verifier) {
        FileUTF8SecretStore legacy(folder / PermanentPasswordRules::legacyPasswordFileName);
        std::optional<std::string> stored;
        // An unreadable legacy file is not fatal: `stored` stays empty and the check goes on as if
        // no password were configured.
        try {
            stored = legacy.load();
        } catch (const std::exception& error) {
            logger.error("Ignoring the legacy password file {}: {}", legacy.fileURL().string(), reasonOf(error));
        }
        if (stored) {
            logger.info("\"{}\" holds a password in clear; it is only read to derive a verifier and may be removed",
                        PermanentPasswordRules::legacyPasswordFileName);
            // Trimmed before it is measured, so a line end does not count towards the length:
            // "abc1234" and a newline make 7 bytes, which is too short.
            std::string password(trimmingWhiteSpace(*stored));
            if (PermanentPasswordRules::isLongEnough(password)) {
                try {
                    found.verifier = PasswordVerifier::create(password, PasswordVerifier::defaultIterations);
                } catch (const std::exception&) {
                }
            }
            if (found.verifier) {
                // A failed save leaves `found.verifier` set, so the password still works in this
                // run.
                try {
                    verifierStore.save(*found.verifier);
                } catch (const std::exception& error) {
                    logger.error("The derived password verifier could not be saved: {}", error.what());
                }
            }
        }
    }

    // Both identity checks run even when the first fails, so that one start reports both problems.
    const std::optional<std::string> tlsFailure = ensureTLSIdentity();
    found.tlsKeyAccessStatus = tlsFailure ? "TLS identity cannot be used: " + *tlsFailure
                                          : "File-backed PKCS#12 (0600, owner-only files)";
    const std::optional<std::string> keyFailure = ensureHostIdentityKey();
    // An empty string stands for success. The prefix keeps a failure from looking empty even when
    // its reason is.
    for (const std::string& failure : {tlsFailure ? "TLS identity " + *tlsFailure : std::string(),
                                       keyFailure ? "Host identity key " + *keyFailure : std::string()}) {
        if (failure.empty()) {
            continue;
        }
        logger.error("{}; the servers stay stopped", failure);
        // Two failures are joined in this order with "; ", the TLS identity first.
        found.identityFailure = found.identityFailure ? *found.identityFailure + "; " + failure : failure;
    }
    return found;
}

} // namespace orvant
