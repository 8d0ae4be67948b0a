#pragma once

#include "protocol/Bytes.h"

#include <string_view>

namespace orvant::fuzz {

// Bodies of the protocol's fuzz targets, shared by the libFuzzer executables and by the regression test
// that replays their seed corpora. Each decodes untrusted bytes; a BinaryCodingError is an expected
// outcome, anything else that escapes (or a broken invariant, raised as std::logic_error) is a finding.

// Input: 1 byte chunking seed, then the stream. The stream is fed in seeded pieces and whole; both runs must
// agree on frames, buffered bytes and the error.
void controlStream(ByteView input);
void mediaStream(ByteView input);
// Input: 1 byte choosing the decoder, then the body. A decoded value must re-encode stably.
void messageBodies(ByteView input);
// Input: 1 byte choosing clipboard or file transfer, then the body.
void clipboardAndFileBodies(ByteView input);

struct Target {
    std::string_view name; // also the name of its seed corpus folder
    void (*run)(ByteView);
};

inline constexpr Target targets[] = {
    {"control-stream", controlStream},
    {"media-stream", mediaStream},
    {"message-bodies", messageBodies},
    {"clipboard-file", clipboardAndFileBodies},
};

} // namespace orvant::fuzz
