#pragma once

#include "protocol/Bytes.h"
#include "protocol/MediaPacket.h"

namespace orvant {

// Ties a media connection to its authenticated control session: a 16-byte session ID and a 32-byte
// secret token, 48 bytes on the wire (ID, then token).
class MediaSessionBinding {
public:
    static constexpr std::size_t sessionIDByteCount = 16;
    static constexpr std::size_t tokenByteCount = 32;

    // The session ID is checked before the token.
    MediaSessionBinding(Bytes sessionID, Bytes token);

    const Bytes& sessionID() const noexcept { return sessionID_; }
    const Bytes& token() const noexcept { return token_; }

    Bytes encode() const;
    static MediaSessionBinding decode(ByteView bytes);
    // The viewer's bind packet; the host only accepts sequence 0.
    MediaPacket packet(std::uint32_t sequence) const;

    friend bool operator==(const MediaSessionBinding&, const MediaSessionBinding&) = default;

private:
    Bytes sessionID_;
    Bytes token_;
};

} // namespace orvant
