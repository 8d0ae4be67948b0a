/*
 * Stands in for a real capture: calls from the sessions change counters and flags, while the emit
 * methods push frames, errors or audio into the installed handler. One mutex guards the handlers
 * and also pairs with the condition variable that wakes a test waiting for forced key frames.
 */
#include "OrvantWebBridge/testing/FakeCapturePipeline.h"

#include <chrono>
#include <stdexcept>

namespace orvant::testing {

asio::awaitable<void> FakeCapturePipeline::start() {
    // Counted before the refusal, so a failed start still shows in `starts` while `alive_` keeps
    // its value.
    ++starts;
    if (failStart)
        throw std::runtime_error("the capture refused to start");
    alive_ = true;
    co_return;
}

asio::awaitable<void> FakeCapturePipeline::stop() {
    stopSync();
    co_return;
}

void FakeCapturePipeline::stopSync() {
    alive_ = false;
    ++stops;
}

void FakeCapturePipeline::requestKeyFrame(bool force) {
    {
        // The counters are atomic, yet the lock is needed: without it an increment and its notify
        // could fall between a waiter's check and its sleep, and the wake-up would be lost.
        std::lock_guard guard(lock_);
        if (force)
            ++forcedKeyFrames;
        else
            ++unforcedKeyFrames;
    }
    changed_.notify_all();
}

void FakeCapturePipeline::setOnAccessUnit(AccessUnitHandler handler) {
    std::lock_guard guard(lock_);
    onAccessUnit_ = std::move(handler);
}

void FakeCapturePipeline::setOnAudioChunk(AudioChunkHandler handler) {
    std::lock_guard guard(lock_);
    onAudioChunk_ = std::move(handler);
}

bool FakeCapturePipeline::hasAccessUnitHandler() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(onAccessUnit_);
}

void FakeCapturePipeline::emit(const EncodedAccessUnit& unit) {
    // The handler is copied under the lock and called after its release, so it can call back into
    // this object, even to replace itself, without deadlock. A handler replaced meanwhile may
    // still receive this one frame.
    AccessUnitHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = onAccessUnit_;
    }
    if (handler)
        handler(&unit, nullptr);
}

void FakeCapturePipeline::emitError(std::exception_ptr error) {
    AccessUnitHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = onAccessUnit_;
    }
    if (handler)
        handler(nullptr, std::move(error));
}

void FakeCapturePipeline::emitAudio(const AudioChunk& chunk) {
    AudioChunkHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = onAudioChunk_;
    }
    if (handler)
        handler(chunk);
}

bool FakeCapturePipeline::waitForForcedKeyFrames(int count) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return forcedKeyFrames >= count; });
}

EncodedAccessUnit fakeAccessUnit(bool isKeyFrame, std::size_t size, double ptsSeconds) {
    EncodedAccessUnit unit;
    unit.bytes.resize(size);
    // Key frames start 1, 8, 15 and deltas 0, 7, 14, so the two differ at each index; values wrap
    // at 256.
    for (std::size_t i = 0; i < size; ++i)
        unit.bytes[i] = static_cast<std::uint8_t>(i * 7 + (isKeyFrame ? 1 : 0));
    unit.isKeyFrame = isKeyFrame;
    // Time counts in 90000ths of a second, fractions cut off: 0.5 s becomes 45000, and the
    // duration of 3000 is a thirtieth of a second.
    unit.presentationTimeStamp = MediaTime::make(static_cast<std::int64_t>(ptsSeconds * 90000), 90000);
    unit.duration = MediaTime::make(3000, 90000);
    if (isKeyFrame)
        unit.codecConfiguration = H264CodecConfiguration{{0x67, 0x64, 0x00, 0x1F}, {0x68, 0xEE, 0x3C}, 4, std::nullopt};
    return unit;
}

} // namespace orvant::testing
