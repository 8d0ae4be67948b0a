#pragma once

#include "web-bridge/sessions/WebTrafficTracker.h"

#include <functional>
#include <memory>

namespace orvant {

// The traffic figures of the browser sessions, handed to the model's sink about once a second and once
// more, zeroed or with the final total, when the sessions end.
class TrafficMetrics {
public:
    using Sink = std::function<void(const WebTrafficSnapshot&)>;

    explicit TrafficMetrics(const runtime::Clock& clock);

    // What the fan-out records its sends in.
    const std::shared_ptr<WebTrafficTracker>& tracker() const { return tracker_; }

    // One round of the metrics loop.
    void tick(int clients, bool encrypted, const Sink& sink);
    // Everyone was let go: the figures start again from zero.
    void zero(const Sink& sink);
    // The sessions stopped for good: the final snapshot carries the total sent.
    void finish(const Sink& sink);

private:
    const std::shared_ptr<WebTrafficTracker> tracker_;
};

} // namespace orvant
