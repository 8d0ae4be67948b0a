#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// replayed(streamID:received:lastAccepted:): a media sequence not above the stream's last accepted one.
class MediaSequenceError : public std::exception {
public:
    MediaSequenceError(std::uint32_t streamID, std::uint32_t received, std::uint32_t lastAccepted);

    std::uint32_t streamID() const noexcept { return streamID_; }
    std::uint32_t received() const noexcept { return received_; }
    std::uint32_t lastAccepted() const noexcept { return lastAccepted_; }

    const char* what() const noexcept override { return rendered_.c_str(); }

    friend bool operator==(const MediaSequenceError& a, const MediaSequenceError& b) {
        return a.streamID_ == b.streamID_ && a.received_ == b.received_ && a.lastAccepted_ == b.lastAccepted_;
    }

private:
    std::uint32_t streamID_;
    std::uint32_t received_;
    std::uint32_t lastAccepted_;
    std::string rendered_;
};

} // namespace orvant
