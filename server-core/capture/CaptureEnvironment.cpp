/*
 * Assembles the environment a real capture runs with: system screen and audio sources, an x264
 * backend, and display callbacks backed by the shared power manager. The clock and executors keep
 * their defaults.
 */
#include "server-core/capture/CaptureEnvironment.h"

#include "platform/codec/X264EncoderBackend.h"
#include "server-core/power/PowerAssertionManager.h"

namespace orvant {

CaptureEnvironment CaptureEnvironment::system() {
    CaptureEnvironment environment;
    environment.screen = capture::ScreenCaptureSource::system();
    environment.audio = audio::AudioCaptureSource::system();
    environment.encoderBackend = std::make_shared<X264EncoderBackend>();
    // Evaluated at each call, so later sleep or lock changes are seen.
    environment.isDisplayAsleepOrLocked = [] {
        PowerAssertionManager& power = PowerAssertionManager::shared();
        return power.isDisplayAsleep() || power.isScreenLocked();
    };
    environment.wakeDisplay = [] {
        PowerAssertionManager::shared().wakeDisplay();
    };
    return environment;
}

} // namespace orvant
