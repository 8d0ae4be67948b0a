#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The protocol's fuzz targets. Each decodes untrusted bytes; a BinaryCodingError is an expected outcome.

// Input: 1 byte chunking seed, then the stream. The stream is fed in seeded pieces and whole; both runs must
// agree on frames, buffered bytes and the error.
void controlStream(ByteView input);
void mediaStream(ByteView input);
// Input: 1 byte choosing the decoder, then the body. A decoded value must re-encode stably.
void messageBodies(ByteView input);
// Input: 1 byte choosing clipboard or file transfer, then the body.
void clipboardAndFileBodies(ByteView input);

inline constexpr Target protocolTargets[] = {
    {"control-stream", controlStream},
    {"media-stream", mediaStream},
    {"message-bodies", messageBodies},
    {"clipboard-file", clipboardAndFileBodies},
};

} // namespace orvant::fuzz
