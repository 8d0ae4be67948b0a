#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/SerialQueue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvant::audio {

// One buffer of captured sound in 32-bit floating-point samples.
struct AudioSampleBuffer {
    double sampleRate = 0; // frames a second; 0 or less when the source did not say
    std::uint32_t channelsPerFrame = 0;
    std::size_t frameCount = 0;
    // One buffer of interleaved frames, or one buffer per channel; an empty buffer holds no data.
    std::vector<std::vector<float>> buffers;
    double presentationTimeSeconds = 0; // when the first frame was heard, on the stream's clock
};

// Receives what a stream records, on the stream's queue, one buffer at a time.
class AudioCaptureDelegate {
public:
    virtual ~AudioCaptureDelegate() = default;
    virtual void audioCaptureDidOutput(AudioSampleBuffer buffer) = 0;
};

// A running recording; destroying it (or stop()) ends it.
class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;
    // Ends the recording; no buffer is handed out after it returns. Not from the delegate.
    virtual void stop() = 0;
};

// What the desktop plays: the default output's monitor, as 48 kHz stereo.
class AudioCaptureSource {
public:
    virtual ~AudioCaptureSource() = default;

    // Records, handing every fragment to `delegate` on `queue`, timed on `clock`; none when the sound
    // server cannot be reached.
    virtual std::unique_ptr<AudioCaptureStream> start(runtime::SerialQueue queue,
                                                      std::weak_ptr<AudioCaptureDelegate> delegate,
                                                      runtime::Clock& clock) = 0;

    // The user's PulseAudio server.
    static std::shared_ptr<AudioCaptureSource> system();
};

} // namespace orvant::audio
