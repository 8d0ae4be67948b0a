#pragma once

#include "platform/runtime/Suspend.h"

#include <mutex>
#include <optional>
#include <stop_token>

namespace orvant::runtime {

// A value or error handed over once, from any thread, to one waiting coroutine. Later resumes are
// ignored (and reported by returning false), so racing producers need no coordination of their own.
template <class T> class OneShotContinuation : public std::enable_shared_from_this<OneShotContinuation<T>> {
public:
    static std::shared_ptr<OneShotContinuation> make() {
        return std::shared_ptr<OneShotContinuation>(new OneShotContinuation());
    }

    bool resume(T value) { return complete(nullptr, std::move(value)); }
    bool resume(std::exception_ptr error) { return complete(std::move(error), T{}); }

    // Waits for the outcome; a stop request on `token` resumes it with CancellationError first.
    asio::awaitable<T> wait(std::stop_token token = {}) {
        CancelOnStop onStop{this->weak_from_this()};
        std::stop_callback<CancelOnStop> guard(token, std::move(onStop));
        Register registration{this->shared_from_this()};
        co_return co_await suspend<T>(std::move(registration));
    }

private:
    OneShotContinuation() = default;

    struct Register {
        std::shared_ptr<OneShotContinuation> self;
        // Lives in the waiter's frame, gone once it resumes: work on a copy of the owner only.
        void operator()(ResumerPtr<T> resumer) {
            auto owner = self;
            std::unique_lock lock(owner->lock_);
            if (owner->outcome_) {
                auto [error, value] = std::move(*owner->outcome_);
                lock.unlock();
                resumer->resume(std::move(error), std::move(value));
                return;
            }
            owner->waiter_ = std::move(resumer);
        }
    };

    struct CancelOnStop {
        std::weak_ptr<OneShotContinuation> self;
        void operator()() const {
            if (auto strong = self.lock()) {
                strong->resume(std::make_exception_ptr(CancellationError()));
            }
        }
    };

    bool complete(std::exception_ptr error, T value) {
        ResumerPtr<T> waiter;
        {
            std::lock_guard guard(lock_);
            if (resumed_) {
                return false;
            }
            resumed_ = true;
            if (!waiter_) {
                outcome_.emplace(std::move(error), std::move(value));
                return true;
            }
            waiter = std::move(waiter_);
        }
        waiter->resume(std::move(error), std::move(value));
        return true;
    }

    std::mutex lock_;
    bool resumed_ = false;
    std::optional<std::pair<std::exception_ptr, T>> outcome_;
    ResumerPtr<T> waiter_;
};

} // namespace orvant::runtime
