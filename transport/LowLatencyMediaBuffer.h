#pragma once

#include "platform/runtime/OrvantError.h"
#include "protocol/MediaPacket.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace orvant {

enum class MediaBufferErrorCase { notVideoAccessUnit };

class MediaBufferError : public OrvantError<MediaBufferError, MediaBufferErrorCase> {
public:
    static constexpr CaseTexts<Case, 1> texts{{"notVideoAccessUnit"}};
    using OrvantError::OrvantError;
};

struct MediaBufferEnqueueResult {
    bool accepted = false;
    std::int64_t droppedPackets = 0; // discarded by this call, the offered packet included when refused
    bool requiresKeyFrame = false;

    friend bool operator==(const MediaBufferEnqueueResult&, const MediaBufferEnqueueResult&) = default;
};

// A very short queue of video access units that drops waiting frames rather than let them pile up, then
// refuses every dependent frame until the next key frame.
class LowLatencyMediaBuffer {
public:
    // `capacity` is a fixed setting from 1 to 8.
    explicit LowLatencyMediaBuffer(std::int64_t capacity);

    std::int64_t capacity() const { return capacity_; }
    bool requiresKeyFrame() const { return requiresKeyFrame_; }
    std::int64_t count() const { return static_cast<std::int64_t>(storage_.size()); }

    // Throws MediaBufferError::notVideoAccessUnit for any other packet type, changing nothing.
    MediaBufferEnqueueResult enqueue(MediaPacket packet);
    std::optional<MediaPacket> popFirst();

private:
    std::int64_t capacity_;
    bool requiresKeyFrame_ = false;
    std::deque<MediaPacket> storage_;
};

} // namespace orvant
