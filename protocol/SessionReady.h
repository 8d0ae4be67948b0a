#pragma once

#include "protocol/Bytes.h"
#include "protocol/MediaSessionBinding.h"

#include <optional>

namespace orvant {

// The last handshake message: where and with which binding the viewer opens its media connection, and what
// kind of display and input it gets.
class SessionReady {
public:
    enum class DisplayKind : std::uint8_t { unspecified = 0, virtualDisplay = 1, physicalFallback = 2 };
    enum class InputAvailability : std::uint8_t {
        unspecified = 0,
        available = 1,
        accessibilityPermissionDenied = 2
    };

    static std::optional<DisplayKind> displayKindFromRawValue(std::uint8_t raw);
    static std::optional<InputAvailability> inputAvailabilityFromRawValue(std::uint8_t raw);

    // Raises invalidValue("invalid session ready") for port 0 or stream ID 0.
    SessionReady(MediaSessionBinding mediaBinding, std::uint16_t mediaPort, std::uint32_t videoStreamID,
                 DisplayKind displayKind, InputAvailability inputAvailability);

    const MediaSessionBinding& mediaBinding() const noexcept { return mediaBinding_; }
    std::uint16_t mediaPort() const noexcept { return mediaPort_; }
    std::uint32_t videoStreamID() const noexcept { return videoStreamID_; }
    DisplayKind displayKind() const noexcept { return displayKind_; }
    InputAvailability inputAvailability() const noexcept { return inputAvailability_; }

    Bytes encodeTLV() const;
    static SessionReady decodeTLV(ByteView body);

    friend bool operator==(const SessionReady&, const SessionReady&) = default;

private:
    MediaSessionBinding mediaBinding_;
    std::uint16_t mediaPort_;
    std::uint32_t videoStreamID_;
    DisplayKind displayKind_;
    InputAvailability inputAvailability_;
};

} // namespace orvant
