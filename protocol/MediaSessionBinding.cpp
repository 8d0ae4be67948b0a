/*
 * Converts between a session binding and its wire form, and wraps it in a bind packet. Both
 * lengths are checked in the constructor, which decode() also goes through, so no binding is built
 * with parts of another size.
 */
#include "protocol/MediaSessionBinding.h"

#include "protocol/BinaryCodingError.h"

namespace orvant {

MediaSessionBinding::MediaSessionBinding(Bytes sessionID, Bytes token)
    : sessionID_(std::move(sessionID))
    , token_(std::move(token)) {
    // Checks the members, since the parameters have been moved from.
    if (sessionID_.size() != sessionIDByteCount) {
        throw BinaryCodingError::invalidValue("media session ID must be 16 bytes");
    }
    if (token_.size() != tokenByteCount) {
        throw BinaryCodingError::invalidValue("media bind token must be 32 bytes");
    }
}

Bytes MediaSessionBinding::encode() const {
    Bytes bytes = sessionID_;
    bytes.insert(bytes.end(), token_.begin(), token_.end());
    return bytes;
}

MediaSessionBinding MediaSessionBinding::decode(ByteView bytes) {
    // The parts carry no length of their own, so the total must be exactly 16 + 32 = 48 bytes
    // before the split.
    if (bytes.size() != sessionIDByteCount + tokenByteCount) {
        throw BinaryCodingError::invalidValue("malformed media session binding");
    }
    ByteView sessionID = bytes.first(sessionIDByteCount);
    ByteView token = bytes.subspan(sessionIDByteCount);
    return MediaSessionBinding(Bytes(sessionID.begin(), sessionID.end()), Bytes(token.begin(), token.end()));
}

MediaPacket MediaSessionBinding::packet(std::uint32_t sequence) const {
    return MediaPacket(MediaPacketType::bind, MediaPacketFlags(), 0, sequence, 0, 0, encode());
}

} // namespace orvant
