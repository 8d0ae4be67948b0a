/*
 * Queues video frames so that a dependent frame is not accepted once frames before it were
 * dropped. A key frame replaces whatever waits, a dependent frame joins while there is room, and
 * overflow empties the queue and closes it to dependent frames.
 */
#include "transport/LowLatencyMediaBuffer.h"

#include <cassert>

namespace orvant {

LowLatencyMediaBuffer::LowLatencyMediaBuffer(std::int64_t capacity)
    : capacity_(capacity) {
    assert(capacity >= 1 && capacity <= 8);
}

MediaBufferEnqueueResult LowLatencyMediaBuffer::enqueue(MediaPacket packet) {
    if (packet.type() != MediaPacketType::videoAccessUnit)
        throw MediaBufferError(MediaBufferError::Case::notVideoAccessUnit);
    // Read before any clearing, because it becomes the reported drop count.
    std::int64_t waiting = count();
    if (packet.flags().contains(MediaPacketFlags::keyFrame)) {
        storage_.clear();
        storage_.push_back(std::move(packet));
        requiresKeyFrame_ = false;
        return {true, waiting, false};
    }
    if (requiresKeyFrame_)
        return {false, 1, true};
    if (waiting < capacity_) {
        storage_.push_back(std::move(packet));
        return {true, 0, false};
    }
    // With capacity 2 and two frames waiting, a third dependent frame reports 3 dropped.
    storage_.clear();
    requiresKeyFrame_ = true;
    return {false, waiting + 1, true};
}

// Leaves requiresKeyFrame_ alone: emptying the queue does not readmit dependent frames.
std::optional<MediaPacket> LowLatencyMediaBuffer::popFirst() {
    if (storage_.empty())
        return std::nullopt;
    MediaPacket first = std::move(storage_.front());
    storage_.pop_front();
    return first;
}

} // namespace orvant
