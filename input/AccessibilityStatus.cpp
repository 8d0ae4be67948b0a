/*
 * Answers whether input may be posted by looking for the XTEST extension, with a time-limited
 * cache in front of the probe.
 */
#include "input/AccessibilityStatus.h"

#include "platform/x11/X11Connection.h"

#include <memory>
#include <xcb/xtest.h>

namespace orvant {
namespace {

bool displayHasXTest() {
    static std::mutex lock;
    static std::shared_ptr<x11::X11Connection> connection;
    std::lock_guard guard(lock);
    try {
        // The connection is kept between probes and reopened only once it has become unusable.
        if (!connection || !connection->isUsable()) {
            connection = x11::X11Connection::open("input-permission");
        }
        return connection->extension(xcb_test_id).has_value();
    } catch (const x11::X11Error&) {
        // Dropping the connection makes the next probe open a new one.
        connection.reset();
        return false;
    }
}

} // namespace

AccessibilityStatus::AccessibilityStatus(Probe probe, const runtime::Clock& clock)
    : probe_(std::move(probe))
    , clock_(clock) {}

bool AccessibilityStatus::granted(bool prompt) {
    const runtime::Clock::TimePoint now = clock_.now();
    // A prompting call skips the cached answer but still refreshes it below for later callers.
    if (!prompt) {
        std::lock_guard guard(lock_);
        if (now - lastCheck_ < std::chrono::seconds(2)) {
            return cachedStatus_;
        }
    }
    const bool answer = probe_();
    std::lock_guard guard(lock_);
    cachedStatus_ = answer;
    lastCheck_ = now;
    return answer;
}

AccessibilityStatus& AccessibilityStatus::shared() {
    static AccessibilityStatus status(displayHasXTest);
    return status;
}

} // namespace orvant
