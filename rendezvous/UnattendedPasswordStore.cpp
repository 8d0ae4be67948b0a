/*
 * Turns a password into a salted digest text, checks typed passwords against such a text, and
 * keeps the text in one owner-only file. The static makeStoredText and matches touch no file,
 * while save, remove and load move the text without looking at its form. A damaged text therefore
 * loads normally and is refused later by matches.
 */
#include "rendezvous/UnattendedPasswordStore.h"

#include "platform/log/Logger.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFileRead.h"
#include "protocol/UTF8.h"
#include "rendezvous/UnattendedPasswordError.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"
#include "security/SecureRandom.h"
#include "security/WhiteSpace.h"

#include <openssl/crypto.h>

namespace orvant {

namespace fs = std::filesystem;

namespace {

constexpr Logger logger("local.orvant.server", "PasswordManager");
constexpr std::size_t saltLength = 16;

// Salt first, then password: changing this order would make every stored text stop matching. The
// joined buffer holds the plain password, so it is wiped before it is freed.
crypto::Digest hashPassword(std::string_view password, ByteView salt) {
    Bytes input(salt.begin(), salt.end());
    input.insert(input.end(), password.begin(), password.end());
    const crypto::Digest digest = crypto::sha256(input);
    OPENSSL_cleanse(input.data(), input.size());
    return digest;
}

} // namespace

fs::path UnattendedPasswordStore::standardFile() {
    return system::applicationSupportDirectory() / fileName;
}

// Hashes `password` exactly as given, whereas matches trims what was typed: a text made from "
// abc" would not match even when " abc" is typed again.
std::string UnattendedPasswordStore::makeStoredText(std::string_view password) {
    const Bytes salt = secureRandom(saltLength);
    return base64::encode(salt) + ":" + base64::encode(hashPassword(password, salt));
}

bool UnattendedPasswordStore::matches(std::string_view storedText, std::string_view password) {
    // Exactly one colon is required; a second one would leave the split unclear.
    const std::size_t colon = storedText.find(':');
    if (colon == std::string_view::npos || storedText.find(':', colon + 1) != std::string_view::npos ||
        !isValidUTF8(asBytes(password))) {
        return false;
    }
    const std::optional<Bytes> salt = base64::decodeStrict(storedText.substr(0, colon));
    const std::optional<Bytes> digest = base64::decodeStrict(storedText.substr(colon + 1));
    // The digest must be 32 bytes long, as the comparison below reads that many from it.
    if (!salt || !digest || digest->size() != crypto::Digest().size()) {
        return false;
    }
    const crypto::Digest typed = hashPassword(trimmingWhiteSpace(password), *salt);
    return CRYPTO_memcmp(typed.data(), digest->data(), typed.size()) == 0;
}

void UnattendedPasswordStore::save(std::string_view storedText) const {
    // The helper turns a failure inside the block into a reason text. The folder comes first
    // because the file is written into it.
    const std::optional<std::string> failure = system::ownerOnlyFileFailure([&] {
        system::makeOwnerOnlyDirectory(file_.parent_path());
        system::writeOwnerOnlyFileAtomically(file_, asBytes(storedText));
    });
    if (failure) {
        throw UnattendedPasswordError::because(UnattendedPasswordError::Case::notSaved, *failure);
    }
}

void UnattendedPasswordStore::remove() const {
    if (const std::optional<std::string> failure =
            system::ownerOnlyFileFailure([&] { system::removeOwnerOnlyFile(file_); })) {
        throw UnattendedPasswordError::because(UnattendedPasswordError::Case::notRemoved, *failure);
    }
}

std::optional<std::string> UnattendedPasswordStore::load() const {
    const system::OwnerOnlyFileRead read = system::readOwnerOnlyFileIfPresent(file_);
    // Just a failed read is logged; a missing file is the normal state when no password is set.
    if (read.outcome == system::OwnerOnlyFileRead::Outcome::unreadable) {
        logger.error("Cannot read the unattended password file {}: {}", file_.string(), read.reason);
    }
    if (read.outcome != system::OwnerOnlyFileRead::Outcome::contents || !isValidUTF8(read.contents)) {
        return std::nullopt;
    }
    const std::string text(read.contents.begin(), read.contents.end());
    const std::string_view trimmed = trimmingWhiteSpace(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // `trimmed` is a view into the local `text`, so a copy must be returned.
    return std::string(trimmed);
}

} // namespace orvant
