#pragma once

#include "platform/codec/DecoderBackend.h"

namespace orvant {

struct LibavcodecSettings {
    // Slice threads only: frame threads would hold every frame back by one frame per thread.
    // Measured with bench/DecoderBenchmark on the host's own stream: 4 decode a 1080p frame in
    // about 4 ms and a 2160p frame in about 9 ms (p50); 6 are no faster.
    int threads = 4;
};

// The software H.264 decoder: libavcodec in low-delay mode, one worker thread per session that
// decodes every frame as soon as it is queued and hands it out as NV12 at the stream's picture
// size. There is no hardware decoder, so a specification that requires one is refused.
class LibavcodecDecoderBackend : public DecoderBackend {
public:
    explicit LibavcodecDecoderBackend(LibavcodecSettings settings = {});

    SessionCreation createSession(std::shared_ptr<const FormatDescription> formatDescription,
                                  const std::optional<DecoderSpecification>& specification,
                                  const DestinationImageAttributes& attributes) override;

private:
    LibavcodecSettings settings_;
};

} // namespace orvant
