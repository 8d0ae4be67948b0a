#include "transport/MediaSessionCredentials.h"

#include "security/CryptoPrimitives.h"
#include "transport/MediaCredentialError.h"

namespace orvant::MediaSessionCredentials {

namespace {

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    int status = crypto::fillRandom(bytes);
    if (status != 1)
        throw MediaCredentialError::randomGenerationFailed(status);
    return bytes;
}

} // namespace

MediaSessionBinding generate() {
    Bytes sessionID = randomBytes(MediaSessionBinding::sessionIDByteCount);
    // RFC 4122 version 4, variant 10.
    sessionID[6] = static_cast<std::uint8_t>((sessionID[6] & 0x0F) | 0x40);
    sessionID[8] = static_cast<std::uint8_t>((sessionID[8] & 0x3F) | 0x80);
    Bytes token = randomBytes(MediaSessionBinding::tokenByteCount);
    return MediaSessionBinding(std::move(sessionID), std::move(token));
}

} // namespace orvant::MediaSessionCredentials
