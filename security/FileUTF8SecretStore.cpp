/*
 * Saves and loads one text through OwnerOnlyStoreFile, checking its UTF-8 in both directions.
 */
#include "security/FileUTF8SecretStore.h"

#include "protocol/UTF8.h"
#include "security/KeychainStoreError.h"
#include "security/OwnerOnlyStoreFile.h"

namespace orvant {

void FileUTF8SecretStore::save(std::string_view secret) const {
    // Checked before the file is touched, so a refused text leaves the stored one as it was.
    if (!isValidUTF8(asBytes(secret))) {
        throw KeychainStoreError::malformedSecret();
    }
    OwnerOnlyStoreFile::save(fileURL_, asBytes(secret));
}

std::optional<std::string> FileUTF8SecretStore::load() const {
    const std::optional<SecretBytes> bytes = OwnerOnlyStoreFile::load(fileURL_);
    if (!bytes) {
        return std::nullopt;
    }
    if (!isValidUTF8(*bytes)) {
        throw KeychainStoreError::malformedSecret();
    }
    // The text leaves the SecretBytes buffer here as an ordinary string that the caller owns.
    return std::string(bytes->begin(), bytes->end());
}

void FileUTF8SecretStore::remove() const {
    OwnerOnlyStoreFile::remove(fileURL_);
}

} // namespace orvant
