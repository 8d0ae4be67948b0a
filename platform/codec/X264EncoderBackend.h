#pragma once

#include "platform/codec/EncoderBackend.h"

#include <cstddef>
#include <string>

namespace orvant {

struct X264Settings {
    // Chosen with bench/EncoderBenchmark: at 1080p ultrafast stays well under 8 ms per frame
    // converted and encoded at p50, where superfast comes close to it with twice the p99, and 4
    // sliced threads beat 2 and 6. Ultrafast codes Constrained Baseline whatever profile is asked
    // for; the SPS tells viewers. x264's automatic thread count is far slower for sliced threads.
    std::string preset = "ultrafast";
    int threads = 4;
    int conversionThreads = 4;
    // Frames waiting behind the one being coded; beyond this the oldest waiting frame is dropped
    // (its output reports the drop) so that latency stays bounded.
    std::size_t maxQueuedFrames = 3;
};

// The software H.264 encoder: libx264 tuned for zero latency (no B-frames, no lookahead, sliced
// threads), one worker thread per session ("orvant-encoder") that converts, codes and hands every
// frame out in order, length-prefixed NAL units with 4-byte lengths and SPS and PPS in the format
// description. It refuses a hardware encoder and any encoder but its own.
class X264EncoderBackend : public EncoderBackend {
public:
    explicit X264EncoderBackend(X264Settings settings = {});

    std::optional<std::vector<EncoderListEntry>> encoderList() override;
    SessionCreation createSession(const EncoderSettings& settings, std::string_view codecType,
                                  const std::optional<EncoderSpecification>& specification) override;

private:
    X264Settings settings_;
};

} // namespace orvant
