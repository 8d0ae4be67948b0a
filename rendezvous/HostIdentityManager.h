#pragma once

#include "protocol/Bytes.h"
#include "security/Ed25519Key.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// The host's long-lived Ed25519 identity. The relay client registers with its public key and answers each
// "register_challenge" with `signChallenge`; the browser-session layer signs its half of the end-to-end key
// agreement with `sign`. Any thread may call; one lock serialises the key and its file, so concurrent first
// uses create exactly one key. Signing runs outside the lock.
//
// Key file: "host_identity.key" in the application-support folder, exactly the 32-byte raw private key,
// owner-only and replaced atomically. A missing file, or one of another length, gets a new key (a new
// identity for relay nodes and browsers). A file that exists but cannot be read is never replaced: the call
// fails with HostIdentityError::unreadableKeyFile and the next call reads again.
class HostIdentityManager {
public:
    static constexpr std::string_view defaultAccount = "ed25519_host_key";

    // The process's manager, keeping its key in the application-support folder.
    static HostIdentityManager& shared();

    // Keeps the key in `customFallbackDirectory`, or the application-support folder, which is created now
    // when missing (a failure is ignored). The file is "host_identity.key" for the default account, else
    // "host_identity_<account>.key".
    explicit HostIdentityManager(std::string_view account = defaultAccount,
                                 std::optional<std::filesystem::path> customFallbackDirectory = std::nullopt);

    const std::filesystem::path& keyFileURL() const { return keyFileURL_; }

    // The key, cached after its first load or creation. Throws HostIdentityError (unreadableKeyFile,
    // keyNotStored); nothing is cached then.
    Ed25519PrivateKey getOrCreatePrivateKey();
    Ed25519PrivateKey::PublicKey getPublicKeyRaw();
    // The raw public key in base64url without padding, 43 characters, as the relay registration carries it.
    std::string getPublicKeyBase64URL();

    // The relay proof text, as UTF-8: AppEditionConfig::relayProofLabel(), the device ID with every blank
    // removed, "|", the nonce as received, "|", the timestamp in decimal. The relay nodes build the same.
    static std::string canonicalChallengeMessage(std::string_view deviceID, std::string_view nonce,
                                                 std::uint64_t timestamp);
    // The Ed25519 signature of the challenge message in base64url without padding (86 characters).
    std::string signChallenge(std::string_view deviceID, std::string_view nonce, std::uint64_t timestamp);
    // Throws the key's HostIdentityError, or signatureFailed.
    Ed25519PrivateKey::Signature sign(ByteView data);

    // Accepts the signature with or without "=" padding and in base64url or standard form; false for every
    // bad input.
    static bool verifyChallengeSignature(std::string_view signatureBase64URL, ByteView publicKeyRaw,
                                         std::string_view deviceID, std::string_view nonce,
                                         std::uint64_t timestamp);

    // Forgets the key and deletes its file; the next use makes a new identity.
    void resetIdentity();

private:
    std::mutex lock_;
    std::optional<Ed25519PrivateKey> cachedPrivateKey_;
    std::filesystem::path keyFileURL_;
};

} // namespace orvant
