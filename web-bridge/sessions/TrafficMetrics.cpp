/*
 * Passes snapshots of one shared tracker to a sink that may be empty; the tracker is ticked or
 * reset either way.
 */
#include "web-bridge/sessions/TrafficMetrics.h"

namespace orvant {

TrafficMetrics::TrafficMetrics(const runtime::Clock& clock)
    : tracker_(std::make_shared<WebTrafficTracker>(clock)) {}

void TrafficMetrics::tick(int clients, bool encrypted, const Sink& sink) {
    const WebTrafficSnapshot snapshot = tracker_->tick(clients, encrypted);
    if (sink)
        sink(snapshot);
}

void TrafficMetrics::zero(const Sink& sink) {
    tracker_->reset();
    if (sink)
        sink(WebTrafficSnapshot{});
}

void TrafficMetrics::finish(const Sink& sink) {
    // Read before the reset; the final snapshot carries only this total, with its other fields at
    // their defaults.
    const std::uint64_t total = tracker_->currentTotalBytesSent();
    tracker_->reset();
    WebTrafficSnapshot snapshot;
    snapshot.totalBytesSent = total;
    if (sink)
        sink(snapshot);
}

} // namespace orvant
