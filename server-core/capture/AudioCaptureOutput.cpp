/*
 * Converts captured float audio into interleaved 16-bit stereo chunks and hands them to a
 * callback. audioCaptureDidOutput rejects layouts it cannot map and cuts the buffer into spans;
 * emit converts one span, measures its peak, then either drops it as prolonged silence or stamps
 * and delivers it. The silence count carries over from one buffer to the next, so spans have to be
 * processed in order.
 */
#include "server-core/capture/AudioCaptureOutput.h"

#include <algorithm>
#include <cmath>

namespace orvant {

namespace {

constexpr double defaultSampleRate = 48000;

// A sample as a signed 16-bit value: scaled by 32767, limited, truncated toward zero; not a number is 0.
std::int16_t pcm16(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Limiting comes before the cast because converting an out-of-range double to an integer is
    // undefined. 0.5 becomes 16383 and -1.5 becomes -32768.
    return static_cast<std::int16_t>(std::clamp(static_cast<double>(value) * 32767.0, -32768.0, 32767.0));
}

void store(Bytes& out, std::size_t frame, std::size_t side, std::int16_t sample) {
    const std::size_t at = frame * 4 + side * 2;
    const auto bits = static_cast<std::uint16_t>(sample);
    out[at] = static_cast<std::uint8_t>(bits & 0xff);
    out[at + 1] = static_cast<std::uint8_t>(bits >> 8);
}

double magnitude(float value) {
    // Agrees with pcm16, which writes not-a-number as 0, so such samples count as silence.
    return std::isnan(value) ? 0.0 : std::fabs(static_cast<double>(value));
}

} // namespace

void AudioCaptureOutput::audioCaptureDidOutput(audio::AudioSampleBuffer buffer) {
    if (buffer.frameCount < 1 || buffer.buffers.empty() ||
        (buffer.channelsPerFrame != 1 && buffer.channelsPerFrame != 2)) {
        return;
    }
    const double sampleRate = buffer.sampleRate > 0 ? buffer.sampleRate : defaultSampleRate;
    // 100000 frames become spans of 65535 and 34465, so each count fits the 16-bit numFrames.
    for (std::size_t first = 0; first < buffer.frameCount; first += maxChunkFrames) {
        emit(buffer, sampleRate, first, std::min(maxChunkFrames, buffer.frameCount - first));
    }
}

void AudioCaptureOutput::emit(const audio::AudioSampleBuffer& buffer, double sampleRate, std::size_t first,
                              std::size_t count) {
    Bytes pcm(count * 4, 0);
    double peak = 0;
    const auto put = [&](std::size_t frame, float left, float right) {
        store(pcm, frame, 0, pcm16(left));
        store(pcm, frame, 1, pcm16(right));
        peak = std::max({peak, magnitude(left), magnitude(right)});
    };
    if (buffer.buffers.size() == 1) {
        const std::vector<float>& samples = buffer.buffers[0];
        // A span of 512 frames over 1000 stereo floats finds 500 present; comparing with first
        // keeps the unsigned subtraction from wrapping.
        const std::size_t channels = buffer.channelsPerFrame;
        // Frames the buffer does not hold stay silent.
        const std::size_t present =
            std::min(count, samples.size() / channels > first ? samples.size() / channels - first : 0);
        for (std::size_t i = 0; i < present; ++i) {
            const std::size_t at = (first + i) * channels;
            // With one channel both indices coincide, which doubles mono to both sides.
            put(i, samples[at], samples[at + channels - 1]);
        }
    } else {
        const std::vector<float>& left = buffer.buffers[0];
        const std::vector<float>& right = buffer.buffers[1];
        if (!left.empty() && !right.empty()) {
            const std::size_t available = std::min(left.size(), right.size());
            const std::size_t present = std::min(count, available > first ? available - first : 0);
            for (std::size_t i = 0; i < present; ++i) {
                put(i, left[first + i], right[first + i]);
            }
        }
    }
    // The peak is taken from the floats, not the stored samples: 0.00004 counts as silent although
    // it is stored as 1.
    if (peak < silencePeak) {
        if (++consecutiveSilenceChunks_ > maxSilenceChunksBeforeSuppression) {
            return;
        }
    } else {
        consecutiveSilenceChunks_ = 0;
    }
    const double microseconds =
        (buffer.presentationTimeSeconds + static_cast<double>(first) / sampleRate) * 1'000'000.0;
    AudioChunk chunk;
    chunk.sampleRate = static_cast<std::uint32_t>(std::min(sampleRate, 4'294'967'295.0));
    chunk.channels = 2;
    chunk.numFrames = static_cast<std::uint16_t>(count);
    // Casting a value outside the 64-bit range is undefined, so such times become 0; 1.8e19 lies
    // just below 2 to the 64th.
    chunk.presentationTimeMicroseconds =
        std::isfinite(microseconds) && microseconds >= 0 && microseconds < 1.8e19
            ? static_cast<std::uint64_t>(microseconds)
            : 0;
    chunk.pcmData = std::move(pcm);
    onChunk_(std::move(chunk));
}

} // namespace orvant
