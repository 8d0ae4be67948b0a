/*
 * Gathers a connection's bytes until CR LF CR LF turns up, then divides them there. append must
 * have returned complete before head and takeRemaining are called, since both work from the index
 * it stores.
 */
#include "web-bridge/http/HTTPHeadReader.h"

#include <algorithm>
#include <array>

namespace orvant {

namespace {
constexpr std::array<std::uint8_t, 4> headEnd{'\r', '\n', '\r', '\n'};
}

HTTPHeadReader::Progress HTTPHeadReader::append(ByteView chunk) {
    if (complete_)
        return Progress::complete;
    // The end can straddle the previous chunk, so the search starts three bytes before the new ones.
    const std::size_t searchFrom = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    auto found = std::search(buffer_.begin() + static_cast<std::ptrdiff_t>(searchFrom), buffer_.end(),
                             headEnd.begin(), headEnd.end());
    if (found != buffer_.end()) {
        headEnd_ = static_cast<std::size_t>(found - buffer_.begin());
        complete_ = true;
        return Progress::complete;
    }
    // The end is looked for first, so a head whose last chunk overshoots the maximum still counts
    // as complete.
    return buffer_.size() > maximumHeadBytes_ ? Progress::tooLarge : Progress::needMore;
}

ByteView HTTPHeadReader::head() const {
    return ByteView(buffer_.data(), headEnd_);
}

Bytes HTTPHeadReader::takeRemaining() {
    // With the end at 60 of 100 bytes, bytes 64 to 99 are returned. The cut below discards them,
    // so this works once.
    Bytes remaining(buffer_.begin() + static_cast<std::ptrdiff_t>(headEnd_ + headEnd.size()), buffer_.end());
    buffer_.resize(headEnd_);
    return remaining;
}

} // namespace orvant
