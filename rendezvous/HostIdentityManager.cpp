/*
 * Loads or creates one signing key, keeps it in memory beside its file, and signs and checks
 * challenge texts with it. signChallenge() builds the canonical text and hands it to sign(), which
 * fetches the key through getOrCreatePrivateKey(); verifyChallengeSignature() rebuilds the same
 * text and needs no instance. The lock covers the cached key and its file.
 */
#include "rendezvous/HostIdentityManager.h"

#include "edition/AppEditionConfig.h"
#include "platform/log/Logger.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFileRead.h"
#include "rendezvous/HostIdentityError.h"
#include "rendezvous/WithoutBlanks.h"
#include "security/Base64.h"

namespace orvant {

namespace fs = std::filesystem;

namespace {

constexpr Logger logger("local.orvant.server", "HostIdentity");

// An account "lab" gives "host_identity_lab.key", so managers for different accounts can keep
// separate keys in one folder.
fs::path keyFileName(std::string_view account) {
    if (account == HostIdentityManager::defaultAccount) {
        return "host_identity.key";
    }
    return "host_identity_" + std::string(account) + ".key";
}

// Storing the key reports what matters.
void makeFolder(const fs::path& folder) {
    system::ownerOnlyFileFailure([&] { system::makeOwnerOnlyDirectory(folder); });
}

} // namespace

HostIdentityManager& HostIdentityManager::shared() {
    static HostIdentityManager instance;
    return instance;
}

HostIdentityManager::HostIdentityManager(std::string_view account,
                                         std::optional<fs::path> customFallbackDirectory) {
    const fs::path folder =
        customFallbackDirectory ? *customFallbackDirectory : system::applicationSupportDirectory();
    makeFolder(folder);
    keyFileURL_ = folder / keyFileName(account);
}

Ed25519PrivateKey HostIdentityManager::getOrCreatePrivateKey() {
    // Held across reading, generating and storing, so a second caller waits and then finds the
    // cached key.
    std::lock_guard guard(lock_);
    if (cachedPrivateKey_) {
        return *cachedPrivateKey_;
    }
    const system::OwnerOnlyFileRead stored = system::readOwnerOnlyFileIfPresent(keyFileURL_);
    switch (stored.outcome) {
    case system::OwnerOnlyFileRead::Outcome::contents:
        // Contents that fromSeed() refuses fall out of the switch to key creation below, which
        // overwrites the file.
        if (std::optional<Ed25519PrivateKey> key = Ed25519PrivateKey::fromSeed(stored.contents)) {
            cachedPrivateKey_ = key;
            return *key;
        }
        logger.error("The host identity key file holds {} bytes instead of 32; making a new identity",
                     stored.contents.size());
        break;
    case system::OwnerOnlyFileRead::Outcome::absent:
        break;
    case system::OwnerOnlyFileRead::Outcome::unreadable:
        logger.error("Cannot read the host identity key file {}: {}", keyFileURL_.string(), stored.reason);
        // Leaves before generate(), so neither the file nor the cache is touched.
        throw HostIdentityError::unreadableKeyFile(stored.reason);
    }
    const Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    // The constructor ignored any failure to make the folder, and it may have been removed since,
    // so it is tried again before the write.
    makeFolder(keyFileURL_.parent_path());
    if (const std::optional<std::string> failure = system::ownerOnlyFileFailure(
            [&] { system::writeOwnerOnlyFileAtomically(keyFileURL_, key.seed()); })) {
        throw HostIdentityError::keyNotStored(*failure);
    }
    // Cached only once the file is written; otherwise the host would present an identity that is
    // gone after a restart.
    cachedPrivateKey_ = key;
    return key;
}

Ed25519PrivateKey::PublicKey HostIdentityManager::getPublicKeyRaw() {
    return getOrCreatePrivateKey().publicKey();
}

std::string HostIdentityManager::getPublicKeyBase64URL() {
    return base64::encodeURL(getPublicKeyRaw());
}

std::string HostIdentityManager::canonicalChallengeMessage(std::string_view deviceID, std::string_view nonce,
                                                           std::uint64_t timestamp) {
    // For "294 414 422", "abc" and 1700000000 the label is followed by "294414422|abc|1700000000".
    // Removing blanks lets the formatted and the plain ID give the same text. Nothing is put
    // between label and device ID, so any separator there has to be part of the label.
    return AppEditionConfig::relayProofLabel() + withoutBlanks(deviceID) + "|" + std::string(nonce) + "|" +
           std::to_string(timestamp);
}

std::string HostIdentityManager::signChallenge(std::string_view deviceID, std::string_view nonce,
                                               std::uint64_t timestamp) {
    return base64::encodeURL(sign(asBytes(canonicalChallengeMessage(deviceID, nonce, timestamp))));
}

Ed25519PrivateKey::Signature HostIdentityManager::sign(ByteView data) {
    // A copy, so the lock is already released while signing, and a resetIdentity() in the meantime
    // cannot take the key away.
    const Ed25519PrivateKey key = getOrCreatePrivateKey();
    std::optional<Ed25519PrivateKey::Signature> signature = key.sign(data);
    if (!signature) {
        throw HostIdentityError(HostIdentityError::Case::signatureFailed);
    }
    return *signature;
}

bool HostIdentityManager::verifyChallengeSignature(std::string_view signatureBase64URL, ByteView publicKeyRaw,
                                                   std::string_view deviceID, std::string_view nonce,
                                                   std::uint64_t timestamp) {
    // Text that does not decode gives no value, and the && below then returns false without
    // dereferencing it.
    const std::optional<Bytes> signature = base64::decodeURL(signatureBase64URL);
    return signature &&
           verifyEd25519(publicKeyRaw, asBytes(canonicalChallengeMessage(deviceID, nonce, timestamp)),
                         *signature);
}

void HostIdentityManager::resetIdentity() {
    // Cache and file go under one lock: a caller getting in between would load the old key from
    // the file and cache it again.
    std::lock_guard guard(lock_);
    cachedPrivateKey_.reset();
    std::error_code ignored;
    fs::remove(keyFileURL_, ignored);
}

} // namespace orvant
