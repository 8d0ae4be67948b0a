#pragma once

#include "protocol/Bytes.h"

#include <cstddef>
#include <vector>

namespace orvant {

// Cuts a received byte stream into whole frames, shared by the control and media stream decoders.
// framedLength(header bytes) checks what framing needs and returns header + payload size; decodeOne(bytes)
// decodes exactly one frame. Any error leaves the offending bytes at the front of the buffer (so every
// later call fails the same way) and drops the frames completed earlier in the same call.
template <class Item> class FrameAccumulator {
public:
    std::size_t bufferedByteCount() const noexcept { return buffer_.size(); }

    template <class FramedLength, class DecodeOne>
    std::vector<Item> append(ByteView chunk, std::size_t headerBytes, FramedLength framedLength,
                             DecodeOne decodeOne) {
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
        std::vector<Item> items;
        std::size_t consumed = 0;
        try {
            while (buffer_.size() - consumed >= headerBytes) {
                ByteView rest = ByteView(buffer_).subspan(consumed);
                std::size_t length = framedLength(rest.first(headerBytes));
                if (rest.size() < length) {
                    break;
                }
                items.push_back(decodeOne(rest.first(length)));
                consumed += length;
            }
        } catch (...) {
            dropFront(consumed);
            throw;
        }
        dropFront(consumed);
        return items;
    }

private:
    // Consumed bytes leave once per call, not once per frame, so a chunk of many small frames stays linear.
    void dropFront(std::size_t count) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    }

    Bytes buffer_;
};

} // namespace orvant
