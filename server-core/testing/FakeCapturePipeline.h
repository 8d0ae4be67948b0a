#pragma once

#include "platform/runtime/testing/Eventually.h"
#include "server-core/capture/CapturePipeline.h"
#include "server-core/capture/GuardedHandler.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvant::testing {

// A capture the test drives, for native and browser sessions alike: it hands the handlers the results and
// audio the test gives it, on the test's thread as the real one does on its own, and records what the
// sessions ask of it.
class FakeCapturePipeline final : public CapturePipeline {
public:
    explicit FakeCapturePipeline(std::shared_ptr<ProvisionedDisplay> display = nullptr)
        : display(std::move(display)) {}

    runtime::asio::awaitable<void> start() override {
        ++starts;
        alive_ = true;
        co_return;
    }
    runtime::asio::awaitable<void> stop() override {
        stopSync();
        co_return;
    }
    // The handlers stay, so a test can hand a stopped capture's late result to its consumer.
    void stopSync() override {
        alive_ = false;
        ++stops;
    }
    bool isAlive() const override { return alive_.load(); }
    void requestKeyFrame(bool force) override {
        {
            std::lock_guard guard(lock_);
            ++(force ? forcedKeyFrames : unforcedKeyFrames);
            keyFrameRequests_.push_back(force);
        }
        changed_.notify_all();
    }
    void keyFrameAfterLoss() override { ++keyFramesAfterLoss; }
    void markPointerActivity() override { ++pointerActivity; }
    void setShowServerCursor(bool show) override { showsCursor = show; }
    void setOnResult(ResultHandler handler) override { onResult_.set(std::move(handler)); }
    void setOnAudioChunk(AudioChunkHandler handler) override { onAudioChunk_.set(std::move(handler)); }

    // Hands the result (or chunk) to the handler now installed, on the caller's thread, as the real one
    // does on its own: no lock held.
    void emit(const CaptureResult& result) const { onResult_.call(result); }
    void emitAudio(const AudioChunk& chunk) const { onAudioChunk_.call(chunk); }
    // The capture dies without telling anyone, as a stream ended by the system does.
    void die() { alive_ = false; }

    // Every key-frame request so far, whether it was forced.
    std::vector<bool> keyFrameRequests() const {
        std::lock_guard guard(lock_);
        return keyFrameRequests_;
    }
    // Until `count` requests were made (bounded by `eventually`'s guard); false otherwise.
    bool waitForKeyFrameRequests(std::size_t count) const {
        return eventually(lock_, changed_, [&] { return keyFrameRequests_.size() >= count; });
    }
    bool waitForForcedKeyFrames(int count) const {
        return eventually(lock_, changed_, [&] { return forcedKeyFrames >= count; });
    }

    const std::shared_ptr<ProvisionedDisplay> display;
    std::atomic<bool> showsCursor{false};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> forcedKeyFrames{0};
    std::atomic<int> unforcedKeyFrames{0};
    std::atomic<int> keyFramesAfterLoss{0};
    std::atomic<int> pointerActivity{0};

private:
    std::atomic<bool> alive_{false};
    GuardedHandler<CaptureResult> onResult_;
    GuardedHandler<AudioChunk> onAudioChunk_;
    mutable std::mutex lock_; // guards the requests
    mutable std::condition_variable changed_;
    std::vector<bool> keyFrameRequests_;
};

// A key frame or delta of `size` bytes of pattern, with a configuration on key frames.
inline EncodedAccessUnit fakeAccessUnit(bool isKeyFrame, std::size_t size, double ptsSeconds = 0) {
    EncodedAccessUnit unit;
    unit.bytes.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        unit.bytes[i] = static_cast<std::uint8_t>(i * 7 + (isKeyFrame ? 1 : 0));
    unit.isKeyFrame = isKeyFrame;
    unit.presentationTimeStamp = MediaTime::make(static_cast<std::int64_t>(ptsSeconds * 90000), 90000);
    unit.duration = MediaTime::make(3000, 90000);
    if (isKeyFrame)
        unit.codecConfiguration = H264CodecConfiguration{{0x67, 0x64, 0x00, 0x1F}, {0x68, 0xEE, 0x3C}, 4, std::nullopt};
    return unit;
}

} // namespace orvant::testing
