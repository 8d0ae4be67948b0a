#include "platform/audio/PulseAudioCaptureSource.h"
#include "platform/audio/testing/PrivatePulseAudio.h"
#include "platform/runtime/testing/Eventually.h"

#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <numbers>

namespace orvant::audio {
namespace {

using namespace std::chrono_literals;

// Collects what a recording hands out, for the test thread to wait on.
class Collector final : public AudioCaptureDelegate {
public:
    void audioCaptureDidOutput(AudioSampleBuffer buffer) override {
        std::lock_guard guard(lock_);
        buffers_.push_back(std::move(buffer));
        arrived_.notify_all();
    }
    // Waits (the server is a real process, its null sink renders in real time) until `done` holds.
    bool waitFor(const std::function<bool(const std::vector<AudioSampleBuffer>&)>& done) {
        return orvant::testing::eventually(lock_, arrived_, [&] { return done(buffers_); });
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<AudioSampleBuffer> buffers_;
};

float peakOf(const std::vector<AudioSampleBuffer>& buffers, std::size_t channel) {
    float peak = 0;
    for (const auto& buffer : buffers) {
        for (std::size_t i = channel; i < buffer.buffers[0].size(); i += 2) {
            peak = std::max(peak, std::fabs(buffer.buffers[0][i]));
        }
    }
    return peak;
}

TEST(PulseAudioCaptureTest, WhatTheDefaultSinkPlaysArrivesAsStereoAt48kHz) {
    testing::PrivatePulseAudio server;
    PulseAudioCaptureSource source(server.server());
    auto collector = std::make_shared<Collector>();
    auto recording = source.start(runtime::SerialQueue("audio-test"), collector, runtime::Clock::system());
    ASSERT_TRUE(recording);
    // An idle null sink starts slowly: play once its monitor flows.
    ASSERT_TRUE(collector->waitFor([](const auto& buffers) { return buffers.size() >= 3; }));

    // Half a second of 1000 Hz left and 1500 Hz right at amplitude 0.5.
    std::vector<float> tone;
    for (int i = 0; i < 24000; ++i) {
        tone.push_back(0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / 48000.0)));
        tone.push_back(0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1500 * i / 48000.0)));
    }
    server.play(tone);
    ASSERT_TRUE(collector->waitFor([](const auto& buffers) { return peakOf(buffers, 0) > 0.45f; }));
    ASSERT_TRUE(collector->waitFor([](const auto& buffers) { return peakOf(buffers, 1) > 0.45f; }));
    recording->stop();
    collector->waitFor([](const auto& buffers) {
        for (const auto& buffer : buffers) {
            EXPECT_EQ(buffer.sampleRate, 48000);
            EXPECT_EQ(buffer.channelsPerFrame, 2u);
            EXPECT_EQ(buffer.buffers.size(), 1u);
            EXPECT_EQ(buffer.buffers[0].size(), buffer.frameCount * 2);
            // Fragments of about 10 ms, never more than 20 ms.
            EXPECT_LE(buffer.frameCount, 960u);
        }
        EXPECT_NEAR(peakOf(buffers, 0), 0.5f, 0.02f);
        EXPECT_NEAR(peakOf(buffers, 1), 0.5f, 0.02f);
        return true;
    });
}

TEST(PulseAudioCaptureTest, NoServerMeansNoRecording) {
    PulseAudioCaptureSource source("unix:/nonexistent/orvant-no-pulse/native");
    auto collector = std::make_shared<Collector>();
    EXPECT_FALSE(source.start(runtime::SerialQueue("audio-test"), collector, runtime::Clock::system()));
}

} // namespace
} // namespace orvant::audio
