#pragma once

#include "web-bridge/shared-capture/SharedCapture.h"

#include <memory>
#include <mutex>
#include <optional>

namespace orvant {

// A browser's "resize" of the shared capture: small changes only ask for a key frame, big ones make the
// capture again, at most once in three seconds; the latest request within that spacing is applied once it
// is over.
class DisplayResize : public std::enable_shared_from_this<DisplayResize> {
public:
    static std::shared_ptr<DisplayResize> create(std::shared_ptr<SharedCapture> capture, runtime::Clock& clock,
                                                 runtime::Executor executor);

    // Handled in a task of its own.
    void request(CaptureRequest request);
    asio::awaitable<void> handle(CaptureRequest request);

private:
    DisplayResize(std::shared_ptr<SharedCapture> capture, runtime::Clock& clock, runtime::Executor executor);
    void schedulePending();
    static asio::awaitable<void> runRequest(std::weak_ptr<DisplayResize> weak, CaptureRequest request,
                                            std::stop_token token);
    static asio::awaitable<void> runPending(std::weak_ptr<DisplayResize> weak, runtime::Clock* clock,
                                            std::chrono::nanoseconds wait, std::stop_token token);

    const std::shared_ptr<SharedCapture> capture_;
    runtime::Clock& clock_;
    const runtime::Executor executor_;

    std::mutex lock_; // guards the fields below
    runtime::Clock::TimePoint lastReconfiguration_{};
    std::optional<CaptureRequest> pending_;
    bool pendingTask_ = false;
};

} // namespace orvant
