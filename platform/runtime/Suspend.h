#pragma once

#include "platform/runtime/Runtime.h"

#include <memory>
#include <utility>

namespace orvant::runtime {

// A suspended coroutine that can be resumed exactly once, from any thread. Resuming never runs the
// coroutine inline: it is posted to the executor the coroutine was running on, so callers may hold
// no lock and need not fear reentrancy.
template <class R> class Resumer {
public:
    virtual ~Resumer() = default;
    virtual void resume(std::exception_ptr error, R value) = 0;
    virtual asio::any_io_executor executor() const = 0;

    void resumeWith(R value) { resume(nullptr, std::move(value)); }
    void fail(std::exception_ptr error) { resume(std::move(error), R{}); }
};

template <class R> using ResumerPtr = std::unique_ptr<Resumer<R>>;

namespace detail {

template <class R, class Handler> class PostingResumer final : public Resumer<R> {
public:
    PostingResumer(Handler handler, asio::any_io_executor executor)
        : handler_(std::move(handler))
        , executor_(std::move(executor)) {}

    void resume(std::exception_ptr error, R value) override {
        asio::post(executor_, Delivery{std::move(handler_), std::move(error), std::move(value)});
    }
    asio::any_io_executor executor() const override { return executor_; }

private:
    struct Delivery {
        Handler handler;
        std::exception_ptr error;
        R value;
        void operator()() { std::move(handler)(std::move(error), std::move(value)); }
    };

    Handler handler_;
    asio::any_io_executor executor_;
};

template <class R, class Register> struct SuspendInitiation {
    Register registerResumer;

    template <class Handler> void operator()(Handler&& handler) {
        using Decayed = std::decay_t<Handler>;
        asio::any_io_executor executor = asio::get_associated_executor(handler);
        registerResumer(std::make_unique<PostingResumer<R, Decayed>>(std::forward<Handler>(handler),
                                                                     std::move(executor)));
    }
};

} // namespace detail

// Suspends the calling coroutine and hands its resumer to `registerResumer`, which stores it where a
// producer will find it. Completes with the value or rethrows the error given to the resumer.
template <class R, class Register> asio::awaitable<R> suspend(Register registerResumer) {
    detail::SuspendInitiation<R, Register> initiation{std::move(registerResumer)};
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, R)>(
        std::move(initiation), asio::use_awaitable);
}

} // namespace orvant::runtime
