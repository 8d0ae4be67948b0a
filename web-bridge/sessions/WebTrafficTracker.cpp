/*
 * Accumulates sent bytes and video frames in a window that tick() converts to rates and empties,
 * while a separate total keeps growing across ticks and resets.
 */
#include "web-bridge/sessions/WebTrafficTracker.h"

#include <algorithm>

namespace orvant {

namespace {

// Seconds. The floor stops two close ticks from inflating the rates: 25,000 bytes after 10 ms
// count as 1 Mbit/s, not 20.
constexpr double shortestInterval = 0.2;

} // namespace

WebTrafficTracker::WebTrafficTracker(const runtime::Clock& clock)
    : clock_(clock)
    , lastTick_(clock.now()) {}

void WebTrafficTracker::record(std::uint64_t bytes, bool isVideoFrame) {
    std::lock_guard guard(lock_);
    windowBytes_ += bytes;
    totalBytes_ += bytes;
    if (isVideoFrame)
        ++windowFrames_;
}

std::uint64_t WebTrafficTracker::currentTotalBytesSent() const {
    std::lock_guard guard(lock_);
    return totalBytes_;
}

void WebTrafficTracker::reset() {
    std::lock_guard guard(lock_);
    windowBytes_ = 0;
    windowFrames_ = 0;
    // Restarting the interval keeps idle time before the reset from diluting the next rates.
    lastTick_ = clock_.now();
}

WebTrafficSnapshot WebTrafficTracker::tick(int activeClients, bool e2eeActive) {
    std::lock_guard guard(lock_);
    const runtime::Clock::TimePoint now = clock_.now();
    const double elapsed = std::max(std::chrono::duration<double>(now - lastTick_).count(), shortestInterval);
    lastTick_ = now;
    WebTrafficSnapshot snapshot;
    snapshot.activeClients = activeClients;
    snapshot.e2eeActive = e2eeActive;
    // For example, 250,000 bytes over one second give 2 Mbit/s.
    snapshot.bitrateMbps = static_cast<double>(windowBytes_) * 8.0 / (1'000'000.0 * elapsed);
    snapshot.fps = static_cast<double>(windowFrames_) / elapsed;
    snapshot.totalBytesSent = totalBytes_;
    windowBytes_ = 0;
    windowFrames_ = 0;
    return snapshot;
}

} // namespace orvant
