/*
 * Stores a password verifier by encoding it to a record and handing the bytes to
 * OwnerOnlyStoreFile, and loads it by the reverse path.
 */
#include "security/FilePasswordVerifierStore.h"

#include "security/OwnerOnlyStoreFile.h"
#include "security/PasswordVerifierRecord.h"

namespace orvant {

void FilePasswordVerifierStore::save(const PasswordVerifier& verifier) const {
    OwnerOnlyStoreFile::save(fileURL_, PasswordVerifierRecord::encode(verifier));
}

std::optional<PasswordVerifier> FilePasswordVerifierStore::load() const {
    const std::optional<SecretBytes> record = OwnerOnlyStoreFile::load(fileURL_);
    if (!record) {
        return std::nullopt;
    }
    // Only a missing file gives nothing; the record's bytes are judged by decode, not here.
    return PasswordVerifierRecord::decode(*record);
}

void FilePasswordVerifierStore::remove() const {
    OwnerOnlyStoreFile::remove(fileURL_);
}

} // namespace orvant
