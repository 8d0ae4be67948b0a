#pragma once

#include <cstdint>

namespace orvant {

// What a fast binary send says about its frame beside the bytes, for a relay that must thin video it
// cannot read: a sealed frame's own tag and key flag are inside the ciphertext.
struct WebSocketFrameInfo {
    // The tag of the plain frame (0x01 codec configuration, 0x02 access unit, 0x03 audio); 0 when the
    // sender does not say, which a relay must treat as a frame it may not drop.
    std::uint8_t tag = 0;
    bool isKeyFrame = false;

    static constexpr std::uint8_t codecConfigurationTag = 0x01;
    static constexpr std::uint8_t accessUnitTag = 0x02;
    static constexpr std::uint8_t audioTag = 0x03;

    // A video frame the relay may leave out when the browser falls behind.
    bool isDroppableVideo() const { return tag == accessUnitTag && !isKeyFrame; }
    bool isAudio() const { return tag == audioTag; }

    friend bool operator==(const WebSocketFrameInfo&, const WebSocketFrameInfo&) = default;
};

} // namespace orvant
