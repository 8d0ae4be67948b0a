#include "security/PasswordVerifierRecord.h"

#include "protocol/ByteCursor.h"
#include "protocol/ByteWriter.h"
#include "security/KeychainStoreError.h"
#include "security/PBKDF2Error.h"

namespace orvant::PasswordVerifierRecord {

namespace {
constexpr std::uint8_t version = 0x01;
}

Bytes encode(const PasswordVerifier& verifier) {
    ByteWriter writer;
    writer.appendByte(version);
    writer.append(verifier.iterations());
    writer.appendBytes(verifier.salt());
    writer.appendBytes(verifier.derivedKey());
    return std::move(writer).take();
}

PasswordVerifier decode(ByteView record) {
    if (record.size() != byteCount || record[0] != version) {
        throw KeychainStoreError::malformedRecord();
    }
    ByteCursor cursor(record.subspan(1));
    const std::uint32_t iterations = cursor.readUInt32();
    Bytes salt = cursor.readData(PasswordVerifier::saltByteCount);
    Bytes key = cursor.readData(PasswordVerifier::derivedKeyByteCount);
    try {
        return PasswordVerifier(std::move(salt), iterations, std::move(key));
    } catch (const PBKDF2Error&) {
        throw KeychainStoreError::malformedRecord();
    }
}

} // namespace orvant::PasswordVerifierRecord
