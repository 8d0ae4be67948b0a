/*
 * Converts a password verifier to and from a fixed-length byte record, where encode() and decode()
 * must agree on every offset.
 */
#include "security/PasswordVerifierRecord.h"

#include "protocol/ByteCursor.h"
#include "security/KeychainStoreError.h"
#include "security/PBKDF2Error.h"

namespace orvant::PasswordVerifierRecord {

namespace {
constexpr std::uint8_t version = 0x01;
// One version byte and four iteration bytes come before the salt, so the key starts at 5 + 16 = 21
// and ends at 53.
constexpr std::size_t keyOffset = 5 + PasswordVerifier::saltByteCount;
} // namespace

SecretBytes encode(const PasswordVerifier& verifier) {
    // The record carries the key, so it is built in a buffer that wipes itself.
    SecretBytes record;
    // Reserving the full size keeps the buffer from being reallocated while it is filled.
    record.reserve(byteCount);
    record.push_back(version);
    // Highest byte first: 210,000 is 0x00033450 and is written as 00 03 34 50.
    for (int shift = 24; shift >= 0; shift -= 8) {
        record.push_back(static_cast<std::uint8_t>(verifier.iterations() >> shift));
    }
    record.insert(record.end(), verifier.salt().begin(), verifier.salt().end());
    record.insert(record.end(), verifier.derivedKey().begin(), verifier.derivedKey().end());
    return record;
}

PasswordVerifier decode(ByteView record) {
    // The length is tested first, so an empty record is refused before its first byte is read.
    if (record.size() != byteCount || record[0] != version) {
        throw KeychainStoreError::malformedRecord();
    }
    ByteCursor cursor(record.subspan(1));
    const std::uint32_t iterations = cursor.readUInt32();
    Bytes salt = cursor.readData(PasswordVerifier::saltByteCount);
    try {
        return PasswordVerifier(std::move(salt), iterations, record.subspan(keyOffset));
    } catch (const PBKDF2Error&) {
        // The length check already fixes the salt and key sizes, so what the constructor can still
        // refuse is an iteration count such as 0.
        throw KeychainStoreError::malformedRecord();
    }
}

} // namespace orvant::PasswordVerifierRecord
