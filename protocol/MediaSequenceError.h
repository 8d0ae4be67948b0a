/*
 * Defines the error for a media sequence that repeats or falls back. It carries the three numbers
 * both as readable text for logs and as separate values, so a handler need not parse the text.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class MediaSequenceErrorCase { replayed };

// replayed(streamID:received:lastAccepted:): a media sequence not above the stream's last accepted one.
class MediaSequenceError : public OrvantError<MediaSequenceError, MediaSequenceErrorCase> {
public:
    // A 7 arriving on stream 3 after 9 gives "replayed(streamID: 3, received: 7, lastAccepted:
    // 9)".
    MediaSequenceError(std::uint32_t streamID, std::uint32_t received, std::uint32_t lastAccepted)
        : OrvantError(Case::replayed, "replayed(streamID: " + std::to_string(streamID) +
                                          ", received: " + std::to_string(received) +
                                          ", lastAccepted: " + std::to_string(lastAccepted) + ")")
        , streamID_(streamID)
        , received_(received)
        , lastAccepted_(lastAccepted) {}

    std::uint32_t streamID() const noexcept { return streamID_; }
    std::uint32_t received() const noexcept { return received_; }
    std::uint32_t lastAccepted() const noexcept { return lastAccepted_; }

private:
    std::uint32_t streamID_;
    std::uint32_t received_;
    std::uint32_t lastAccepted_;
};

} // namespace orvant
