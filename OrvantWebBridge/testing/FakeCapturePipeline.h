#pragma once

#include "OrvantWebBridge/CapturePipeline.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvant::testing {

// A capture the test drives: it hands the handlers the frames, errors and audio the test gives it, and
// records what the sessions ask of it.
class FakeCapturePipeline final : public CapturePipeline {
public:
    explicit FakeCapturePipeline(std::shared_ptr<ProvisionedDisplay> display = nullptr)
        : display(std::move(display)) {}

    asio::awaitable<void> start() override;
    asio::awaitable<void> stop() override;
    void stopSync() override;
    bool isAlive() const override { return alive_.load(); }
    void requestKeyFrame(bool force) override;
    void markPointerActivity() override { ++pointerActivity; }
    void setShowServerCursor(bool show) override { showsCursor = show; }
    void setOnAccessUnit(AccessUnitHandler handler) override;
    void setOnAudioChunk(AudioChunkHandler handler) override;

    // Hands the frame (or error, or chunk) to the handler now installed, on the caller's thread.
    void emit(const EncodedAccessUnit& unit);
    void emitError(std::exception_ptr error);
    void emitAudio(const AudioChunk& chunk);
    // The capture dies without telling anyone, as a stream ended by the system does.
    void die() { alive_ = false; }
    bool hasAccessUnitHandler() const;
    // Blocks until `count` forced key-frame requests were made (at most 10 s); false otherwise.
    bool waitForForcedKeyFrames(int count) const;

    const std::shared_ptr<ProvisionedDisplay> display;
    std::atomic<bool> failStart{false};
    std::atomic<bool> showsCursor{false};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> forcedKeyFrames{0};
    std::atomic<int> unforcedKeyFrames{0};
    std::atomic<int> pointerActivity{0};

private:
    std::atomic<bool> alive_{false};
    mutable std::mutex lock_; // guards the handlers
    mutable std::condition_variable changed_;
    AccessUnitHandler onAccessUnit_;
    AudioChunkHandler onAudioChunk_;
};

// A key frame or delta of `size` bytes of pattern, with a configuration on key frames.
EncodedAccessUnit fakeAccessUnit(bool isKeyFrame, std::size_t size, double ptsSeconds = 0);

} // namespace orvant::testing
