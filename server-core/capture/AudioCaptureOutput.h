#pragma once

#include "platform/audio/AudioCaptureSource.h"
#include "server-core/capture/AudioChunk.h"

#include <functional>

namespace orvant {

// Turns each recorded buffer into stereo 16-bit chunks for browser sessions, on the pipeline's audio
// queue: mono is doubled to both sides, floats are scaled by 32767 and limited, and a long silence is
// suppressed (after 25 silent chunks nothing goes out until sound returns). A buffer of more than 65535
// frames goes out as several chunks, each with its own time, so a chunk's frame count always matches its
// samples.
class AudioCaptureOutput final : public audio::AudioCaptureDelegate {
public:
    using ChunkHandler = std::function<void(AudioChunk)>;

    static constexpr int maxSilenceChunksBeforeSuppression = 25;
    static constexpr double silencePeak = 0.00005;
    static constexpr std::size_t maxChunkFrames = 65535;

    explicit AudioCaptureOutput(ChunkHandler onChunk)
        : onChunk_(std::move(onChunk)) {}

    void audioCaptureDidOutput(audio::AudioSampleBuffer buffer) override;

private:
    void emit(const audio::AudioSampleBuffer& buffer, double sampleRate, std::size_t first,
              std::size_t count);

    ChunkHandler onChunk_;
    int consecutiveSilenceChunks_ = 0;
};

} // namespace orvant
