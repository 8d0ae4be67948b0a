#pragma once

#include "platform/runtime/Clock.h"
#include "web-bridge/sessions/WebTrafficSnapshot.h"

#include <cstdint>
#include <mutex>

namespace orvant {

// Bytes and video frames sent to browsers, turned into per-second figures by tick(). The interval is
// measured on the monotonic clock. Every member takes the tracker's lock, always the innermost lock.
class WebTrafficTracker {
public:
    explicit WebTrafficTracker(const runtime::Clock& clock = runtime::Clock::system());

    void record(std::uint64_t bytes, bool isVideoFrame);
    std::uint64_t currentTotalBytesSent() const;
    // A new, empty interval; the total stays.
    void reset();
    // The figures of the interval now ending (at least 0.2 s long), and a new interval.
    WebTrafficSnapshot tick(int activeClients, bool e2eeActive);

private:
    const runtime::Clock& clock_;
    mutable std::mutex lock_; // guards the fields below
    std::uint64_t windowBytes_ = 0;
    std::int64_t windowFrames_ = 0;
    std::uint64_t totalBytes_ = 0;
    runtime::Clock::TimePoint lastTick_;
};

} // namespace orvant
