/*
 * Generates the session ID and token of a media session. Each comes from its own random draw, and
 * a failed draw throws, so no partly random binding is returned.
 */
#include "transport/MediaSessionCredentials.h"

#include "security/CryptoPrimitives.h"
#include "security/RandomUUID.h"
#include "transport/MediaCredentialError.h"

namespace orvant::MediaSessionCredentials {

namespace {

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    int status = crypto::fillRandom(bytes);
    // Only a status of 1 counts as success.
    if (status != 1)
        throw MediaCredentialError::randomGenerationFailed(status);
    return bytes;
}

} // namespace

MediaSessionBinding generate() {
    Bytes sessionID = randomBytes(MediaSessionBinding::sessionIDByteCount);
    // The fixed-size span needs sessionID to hold at least 16 bytes.
    stampVersion4UUID(std::span<std::uint8_t, 16>(sessionID.data(), 16));
    Bytes token = randomBytes(MediaSessionBinding::tokenByteCount);
    return MediaSessionBinding(std::move(sessionID), std::move(token));
}

} // namespace orvant::MediaSessionCredentials
