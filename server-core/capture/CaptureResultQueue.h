#pragma once

#include "platform/runtime/OVAsyncStream.h"
#include "server-core/capture/CaptureResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace orvant {

// One consumer's buffer of capture results, for a reader that takes them at its own pace: it keeps the
// newest `capacity`; a result that finds it full drops the oldest, and the loss asks for a key frame
// (`onLoss`, called on the pushing thread with no lock held), so the reader's picture is whole again soon.
// push() and finish() may be called from any thread, next() from one reader at a time.
class CaptureResultQueue {
public:
    CaptureResultQueue(std::int64_t capacity, std::function<void()> onLoss) {
        auto [results, feed] = Stream::makeStream(BufferingPolicy::bufferingNewest(capacity));
        results_ = std::move(results);
        feed_ = std::move(feed);
        onLoss_ = std::move(onLoss);
    }

    // Nothing once finished.
    void push(CaptureResult result) const {
        if (feed_.yield(std::move(result)).kind == YieldResult<CaptureResult>::Kind::dropped && onLoss_)
            onLoss_();
    }
    // What it holds is still read, then next() ends.
    void finish() const { feed_.finish(); }

    // The oldest result held, waiting for one; none once finished and read, or on a stop request.
    runtime::asio::awaitable<std::optional<CaptureResult>> next(std::stop_token token = {}) const {
        return results_->next(token);
    }
    // The same, blocking the calling thread.
    std::optional<CaptureResult> nextBlocking(std::stop_token token = {}) const {
        return results_->nextBlocking(token);
    }

private:
    using Stream = OVAsyncStream<CaptureResult>;

    std::shared_ptr<Stream> results_;
    Stream::Continuation feed_;
    std::function<void()> onLoss_;
};

} // namespace orvant
