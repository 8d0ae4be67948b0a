/*
 * A task's end is recorded once in a state shared by its handles and its running coroutine, and is
 * told both to blocked threads and to suspended coroutines. Handles without a state count as
 * finished, without error and not cancelled.
 */
#include "platform/runtime/Task.h"

namespace orvant::runtime {

void Task::State::finish(std::exception_ptr endError) {
    std::vector<ResumerPtr<Unit>> resumed;
    {
        std::lock_guard guard(lock);
        finished = true;
        error = std::move(endError);
        // Taken under the same lock that sets `finished`, so a waiter is either in this list or
        // sees the flag in addWaiter(); none is missed.
        resumed = std::move(waiters);
    }
    finishedSignal.notify_all();
    for (auto& waiter : resumed) {
        waiter->resumeWith(Unit{});
    }
}

void Task::State::addWaiter(ResumerPtr<Unit> waiter) {
    std::unique_lock guard(lock);
    if (finished) {
        guard.unlock();
        waiter->resumeWith(Unit{});
        return;
    }
    waiters.push_back(std::move(waiter));
}

void Task::cancel() const {
    if (state_) {
        state_->stopSource.request_stop();
    }
}

bool Task::isCancelled() const {
    return state_ && state_->stopSource.stop_requested();
}

bool Task::isFinished() const {
    if (!state_) {
        return true;
    }
    std::lock_guard guard(state_->lock);
    return state_->finished;
}

std::exception_ptr Task::error() const {
    if (!state_) {
        return nullptr;
    }
    std::lock_guard guard(state_->lock);
    return state_->error;
}

bool Task::join(std::chrono::nanoseconds timeout) const {
    if (!state_) {
        return true;
    }
    std::unique_lock lock(state_->lock);
    return state_->finishedSignal.wait_for(lock, timeout, [this] { return state_->finished; });
}

asio::awaitable<void> Task::completion() const {
    if (!state_) {
        co_return;
    }
    AwaitCompletion registration{state_};
    // Completes normally even if the body threw; the caller reads error() for that.
    co_await suspend<Unit>(std::move(registration));
}

} // namespace orvant::runtime
