/*
 * Lets a test stand in for the screen when exercising a capture client. Each stream made shares
 * one state object with the source: the client's calls are recorded in it, and the test reads them
 * there and sends frames, idle reports and stops back through it. Deliveries are queued for the
 * delegate, while grabFrame() answers directly on the calling thread.
 */
#pragma once

#include "platform/capture/ScreenCaptureError.h"
#include "platform/capture/ScreenCaptureSource.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace orvant::capture::testing {

// One fake stream as the test sees it: what was asked of it, and the frames, idle reports and stops the
// test makes it deliver, on its queue as a real stream would.
struct FakeCaptureStream {
    ScreenCaptureConfiguration configuration;
    // Empty until makeStream() fills it; a delivery dereferences it unchecked, so it must be set
    // first.
    std::optional<runtime::SerialQueue> queue;
    std::weak_ptr<ScreenCaptureDelegate> delegate;
    std::atomic<bool> started = false;
    std::atomic<bool> stopped = false;
    std::atomic<bool> showsCursor = false;
    std::atomic<int> grabs = 0;
    // Copied from the source when the stream is made; later changes to the source's flag don't
    // reach this stream.
    bool failStart = false;
    // What grabFrame() answers; none when unset.
    std::function<std::optional<PixelBuffer>()> grab;

    void deliverFrame(CaptureFrame frame) {
        post([frame = std::move(frame)](ScreenCaptureDelegate& delegate) mutable {
            delegate.captureDidOutputFrame(std::move(frame));
        });
    }
    void deliverIdle() {
        post([](ScreenCaptureDelegate& delegate) { delegate.captureDidIdle(); });
    }
    // Leaves `stopped` as it is, since that flag records the client's own stop() calls.
    void deliverStop(std::string reason) {
        post([reason = std::move(reason)](ScreenCaptureDelegate& delegate) {
            delegate.captureDidStop(reason);
        });
    }

private:
    // The task captures the weak delegate rather than this object, so it can outlive the state.
    // The delegate is locked only when the task runs, and a delivery to one already gone is
    // dropped. Neither `started` nor `stopped` is consulted, so a test can deliver before start or
    // after stop.
    template <class Call> void post(Call call) {
        std::weak_ptr<ScreenCaptureDelegate> target = delegate;
        queue->async([target, call = std::move(call)]() mutable {
            if (const auto receiver = target.lock()) {
                call(*receiver);
            }
        });
    }
};

class FakeScreenCaptureSource final : public ScreenCaptureSource {
public:
    bool failCreation = false;
    bool failStart = false;

    std::unique_ptr<ScreenCaptureStream> makeStream(const ScreenCaptureConfiguration& configuration,
                                                    runtime::SerialQueue queue,
                                                    std::weak_ptr<ScreenCaptureDelegate> delegate,
                                                    runtime::Clock&) override {
        // Throws before anything is recorded, so lastStream() still gives the previous stream.
        if (failCreation) {
            throw ScreenCaptureError::displayUnavailable("refused by the test");
        }
        auto state = std::make_shared<FakeCaptureStream>();
        state->configuration = configuration;
        state->queue = std::move(queue);
        state->delegate = std::move(delegate);
        state->showsCursor = configuration.showsCursor;
        state->failStart = failStart;
        // The state is filled in before it is published under the lock, so lastStream() can't
        // return a half-configured one.
        std::lock_guard guard(lock_);
        streams_.push_back(state);
        return std::make_unique<Stream>(state);
    }

    // The newest stream, or null before the first is made.
    std::shared_ptr<FakeCaptureStream> lastStream() const {
        std::lock_guard guard(lock_);
        return streams_.empty() ? nullptr : streams_.back();
    }

private:
    class Stream final : public ScreenCaptureStream {
    public:
        explicit Stream(std::shared_ptr<FakeCaptureStream> state)
            : state_(std::move(state)) {}
        void start() override {
            if (state_->failStart) {
                throw ScreenCaptureError::grabFailed("refused by the test");
            }
            // A start after a stop is ignored without an error.
            if (!state_->stopped) {
                state_->started = true;
            }
        }
        void stop() override { state_->stopped = true; }
        void setShowsCursor(bool showsCursor) override { state_->showsCursor = showsCursor; }
        std::optional<PixelBuffer> grabFrame() override {
            // Counts calls that yield no frame too.
            ++state_->grabs;
            return state_->grab ? state_->grab() : std::nullopt;
        }

    private:
        std::shared_ptr<FakeCaptureStream> state_;
    };

    mutable std::mutex lock_; // guards streams_
    std::vector<std::shared_ptr<FakeCaptureStream>> streams_;
};

} // namespace orvant::capture::testing
