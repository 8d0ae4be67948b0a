#pragma once

#include "platform/runtime/Clock.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace orvant {

// Decides which submitted frames are key frames. It starts requested, so the first frame is one. Key
// frames are spaced by the monotonic clock: an unforced request within 1.5 s of the last key frame is
// ignored (exactly 1.5 s counts as passed).
class KeyFrameGate {
public:
    static constexpr std::chrono::nanoseconds minimumSpacing = std::chrono::milliseconds(1500);

    explicit KeyFrameGate(runtime::Clock& clock)
        : clock_(&clock) {}

    // For a frame being submitted: whether it is to be a key frame. Consumes the request, and records
    // the time when it was one.
    bool takeRequest() {
        std::lock_guard guard(lock_);
        const bool forced = requested_;
        if (forced) {
            lastKeyFrameTime_ = uptime();
        }
        requested_ = false;
        return forced;
    }

    // Sets the request, unless it is unforced and comes within 1.5 s of the last key frame; returns
    // whether it was set.
    bool request(bool force) {
        std::lock_guard guard(lock_);
        if (!force && !spacingPassed()) {
            return false;
        }
        requested_ = true;
        return true;
    }

    bool isRequested() const {
        std::lock_guard guard(lock_);
        return requested_;
    }

private:
    std::uint64_t uptime() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->now().time_since_epoch()).count());
    }
    bool spacingPassed() const {
        return uptime() - lastKeyFrameTime_ >= static_cast<std::uint64_t>(minimumSpacing.count());
    }

    runtime::Clock* const clock_;
    mutable std::mutex lock_; // guards the fields below
    bool requested_ = true;
    std::uint64_t lastKeyFrameTime_ = 0; // monotonic nanoseconds of the last key frame submitted
};

} // namespace orvant
