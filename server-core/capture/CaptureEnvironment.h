#pragma once

#include "platform/audio/AudioCaptureSource.h"
#include "platform/capture/ScreenCaptureSource.h"
#include "platform/codec/EncoderBackend.h"
#include "platform/runtime/Clock.h"

#include <functional>
#include <memory>

namespace orvant {

// What a capture pipeline works with; the process's own, or fakes in tests.
struct CaptureEnvironment {
    std::shared_ptr<capture::ScreenCaptureSource> screen;
    std::shared_ptr<audio::AudioCaptureSource> audio; // none: no audio
    std::shared_ptr<EncoderBackend> encoderBackend;
    runtime::Clock* clock = &runtime::Clock::system();
    // The contexts the pipeline's frame and audio queues run on.
    runtime::Executor sampleExecutor = runtime::nextExecutor();
    runtime::Executor audioExecutor = runtime::nextExecutor();
    // Whether the display sleeps or the screen is locked, and the wake a forced key frame asks for.
    std::function<bool()> isDisplayAsleepOrLocked;
    std::function<void()> wakeDisplay;

    // $DISPLAY, PulseAudio, x264, real time, contexts of the pool, the power assertion manager.
    static CaptureEnvironment system();
};

} // namespace orvant
