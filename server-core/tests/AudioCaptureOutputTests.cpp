/*
 * Feeds hand-built float buffers through AudioCaptureOutput and checks the 16-bit stereo chunks
 * its callback receives. `interleaved` makes the input, `convert` passes a whole sequence through
 * one output, and `sampleAt` decodes the resulting bytes. State that spans buffers, such as the
 * count of silent ones, therefore lasts for one `convert` call and starts afresh with the next.
 */
#include "server-core/capture/AudioCaptureOutput.h"

#include <cmath>
#include <gtest/gtest.h>

namespace orvant {
namespace {

// The list is returned right after the last buffer goes in, so this relies on chunks arriving
// during audioCaptureDidOutput, not later from another thread.
std::vector<AudioChunk> convert(const std::vector<audio::AudioSampleBuffer>& buffers) {
    std::vector<AudioChunk> chunks;
    AudioCaptureOutput output([&chunks](AudioChunk chunk) { chunks.push_back(std::move(chunk)); });
    for (const auto& buffer : buffers) {
        output.audioCaptureDidOutput(buffer);
    }
    return chunks;
}

audio::AudioSampleBuffer interleaved(std::vector<float> samples, std::uint32_t channels = 2,
                                     double time = 1.0) {
    audio::AudioSampleBuffer buffer;
    buffer.sampleRate = 48000;
    buffer.channelsPerFrame = channels;
    // Counted before the next line moves `samples` away; two samples in two channels make one
    // frame.
    buffer.frameCount = samples.size() / channels;
    buffer.buffers = {std::move(samples)};
    buffer.presentationTimeSeconds = time;
    return buffer;
}

// Joins two bytes, low byte first: FF 7F gives 32767. The index counts samples, not frames, so
// frame 1 of a stereo chunk starts at index 2.
std::int16_t sampleAt(const AudioChunk& chunk, std::size_t index) {
    return static_cast<std::int16_t>(chunk.pcmData[index * 2] | chunk.pcmData[index * 2 + 1] << 8);
}

TEST(AudioCaptureOutputTest, SamplesBecomeSigned16BitStereo) {
    struct Case {
        float in;
        std::int16_t out;
    };
    // Samples are scaled by 32767 and cut toward zero: 0.5 gives 16383.5, then 16383. Clamping
    // comes after scaling, so -2.0 reaches -32768 while -1.0 stops at -32767.
    const std::vector<Case> cases{{1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
                                  {2.0f, 32767}, {-2.0f, -32768}, {0.0f, 0},     {NAN, 0}};
    for (const Case& c : cases) {
        const auto chunks = convert({interleaved({c.in, 0.25f})});
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(sampleAt(chunks[0], 0), c.out) << c.in;
        EXPECT_EQ(sampleAt(chunks[0], 1), 8191);
        EXPECT_EQ(chunks[0].sampleRate, 48000u);
        EXPECT_EQ(chunks[0].channels, 2);
        EXPECT_EQ(chunks[0].numFrames, 1);
        EXPECT_EQ(chunks[0].presentationTimeMicroseconds, 1'000'000u);
    }
    // Mono goes to both sides; planar buffers give left and right.
    const auto mono = convert({interleaved({0.5f, -1.0f}, 1)});
    ASSERT_EQ(mono.size(), 1u);
    EXPECT_EQ(mono[0].numFrames, 2);
    EXPECT_EQ((std::vector<std::int16_t>{sampleAt(mono[0], 0), sampleAt(mono[0], 1), sampleAt(mono[0], 2),
                                         sampleAt(mono[0], 3)}),
              (std::vector<std::int16_t>{16383, 16383, -32767, -32767}));
    // With no samples the helper computes zero frames, so the frame count is set by hand, followed
    // by one buffer for each side.
    audio::AudioSampleBuffer planar = interleaved({}, 2);
    planar.frameCount = 1;
    planar.buffers = {{0.5f}, {-0.5f}};
    const auto sides = convert({planar});
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_EQ(sampleAt(sides[0], 0), 16383);
    EXPECT_EQ(sampleAt(sides[0], 1), -16383);
    planar.buffers[1].clear(); // no data on one side: silence
    EXPECT_EQ(convert({planar})[0].pcmData, (Bytes{0, 0, 0, 0}));
}

TEST(AudioCaptureOutputTest, UnusableBuffersAndTimesAreHandled) {
    audio::AudioSampleBuffer empty = interleaved({});
    audio::AudioSampleBuffer surround = interleaved({0.1f, 0.1f, 0.1f}, 3);
    EXPECT_TRUE(convert({empty, surround}).empty());
    audio::AudioSampleBuffer unknownRate = interleaved({0.1f, 0.1f}, 2, -1.0);
    unknownRate.sampleRate = 0;
    const auto chunks = convert({unknownRate});
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].sampleRate, 48000u);
    EXPECT_EQ(chunks[0].presentationTimeMicroseconds, 0u);
}

TEST(AudioCaptureOutputTest, LongSilenceIsSuppressedUntilSoundReturns) {
    // These samples are faint but not zero, so silence is judged with some tolerance. Of the 30
    // buffers 25 pass and 5 are dropped, which puts the sound at index 25.
    std::vector<audio::AudioSampleBuffer> buffers(30, interleaved({0.00001f, -0.00001f}));
    buffers.push_back(interleaved({0.3f, 0.3f}));
    buffers.insert(buffers.end(), 26, interleaved({0.0f, 0.0f}));
    const auto chunks = convert(buffers);
    // 25 silent chunks, the sound, then 25 silent chunks again.
    ASSERT_EQ(chunks.size(), 51u);
    EXPECT_EQ(sampleAt(chunks[25], 0), 9830);
}

TEST(AudioCaptureOutputTest, MoreThan65535FramesGoOutInChunksThatHoldThem) {
    std::vector<float> samples(70000 * 2, 0.25f);
    samples[65535 * 2] = 0.75f; // the first frame of the second chunk
    const auto chunks = convert({interleaved(samples, 2, 2.0)});
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].numFrames, 65535);
    EXPECT_EQ(chunks[0].pcmData.size(), 65535u * 4);
    EXPECT_EQ(chunks[1].numFrames, 70000 - 65535);
    EXPECT_EQ(chunks[1].pcmData.size(), (70000u - 65535u) * 4);
    EXPECT_EQ(sampleAt(chunks[1], 0), 24575);
    EXPECT_EQ(chunks[0].presentationTimeMicroseconds, 2'000'000u);
    // The second chunk starts 65535 frames later, 1,365,312 microseconds at 48 kHz. The product
    // needs 64 bits, hence the `ull`.
    EXPECT_EQ(chunks[1].presentationTimeMicroseconds, 2'000'000u + 65535ull * 1'000'000u / 48000u);
}

} // namespace
} // namespace orvant
