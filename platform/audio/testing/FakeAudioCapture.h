/*
 * Stands in for a real recording in tests, with no sound system behind it. start() makes a
 * Recording that the returned stream and the source share, so a test can fetch it with
 * lastRecording(), push buffers through it and see whether its stream was stopped. A later
 * successful start() replaces the one the source keeps.
 */
#pragma once

#include "platform/audio/AudioCaptureSource.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace orvant::audio::testing {

// Counts the recordings asked for; each hands the test its queue and delegate, to deliver buffers through.
class FakeAudioCaptureSource final : public AudioCaptureSource {
public:
    struct Recording {
        std::optional<runtime::SerialQueue> queue;
        std::weak_ptr<AudioCaptureDelegate> delegate;
        std::atomic<bool> stopped = false;

        void deliver(AudioSampleBuffer buffer) {
            // The task holds its own weak copy, so it needs nothing of the Recording when it runs
            // later; if the delegate is gone by then, the buffer is dropped.
            std::weak_ptr<AudioCaptureDelegate> target = delegate;
            queue->async([target, buffer = std::move(buffer)]() mutable {
                if (const auto receiver = target.lock()) {
                    receiver->audioCaptureDidOutput(std::move(buffer));
                }
            });
        }
    };

    std::atomic<int> starts = 0;
    bool unreachable = false;

    std::unique_ptr<AudioCaptureStream> start(runtime::SerialQueue queue,
                                              std::weak_ptr<AudioCaptureDelegate> delegate,
                                              runtime::Clock&) override {
        // Counted before the refusal below, so failed starts show too, while lastRecording() keeps
        // the earlier recording.
        ++starts;
        if (unreachable) {
            return nullptr;
        }
        auto recording = std::make_shared<Recording>();
        recording->queue = std::move(queue);
        recording->delegate = std::move(delegate);
        {
            std::lock_guard guard(lock_);
            last_ = recording;
        }
        return std::make_unique<Stream>(recording);
    }

    std::shared_ptr<Recording> lastRecording() const {
        std::lock_guard guard(lock_);
        return last_;
    }

private:
    class Stream final : public AudioCaptureStream {
    public:
        explicit Stream(std::shared_ptr<Recording> recording)
            : recording_(std::move(recording)) {}
        // Dropping the stream marks the recording stopped, just as an explicit stop() does.
        ~Stream() override { stop(); }
        void stop() override { recording_->stopped = true; }

    private:
        std::shared_ptr<Recording> recording_;
    };

    mutable std::mutex lock_; // guards last_
    std::shared_ptr<Recording> last_;
};

} // namespace orvant::audio::testing
