#pragma once

#include "protocol/Bytes.h"

#include <cstddef>

namespace orvant {

// Gathers the bytes of one connection until they hold a request head, ended by CR LF CR LF.
class HTTPHeadReader {
public:
    // A buffer of `maximumHeadBytes` without the end of a head is still waited on; one more is refused.
    explicit HTTPHeadReader(std::size_t maximumHeadBytes)
        : maximumHeadBytes_(maximumHeadBytes) {}

    enum class Progress { needMore, complete, tooLarge };

    // Adds one chunk and looks for the end of the head in everything gathered so far.
    Progress append(ByteView chunk);

    // Once complete: the head without its blank line, and the bytes after it that came in the same reads.
    ByteView head() const;
    Bytes takeRemaining();

private:
    const std::size_t maximumHeadBytes_;
    Bytes buffer_;
    std::size_t headEnd_ = 0; // index of the CR LF CR LF, once found
    bool complete_ = false;
};

} // namespace orvant
