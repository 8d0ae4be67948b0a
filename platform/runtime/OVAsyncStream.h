#pragma once

#include "platform/runtime/Suspend.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace orvant {

namespace asio = boost::asio;

struct BufferingPolicy {
    enum class Kind { bufferingNewest, bufferingOldest, unbounded };

    static BufferingPolicy bufferingNewest(std::int64_t limit) { return {Kind::bufferingNewest, limit}; }
    static BufferingPolicy bufferingOldest(std::int64_t limit) { return {Kind::bufferingOldest, limit}; }
    static BufferingPolicy unbounded() { return {Kind::unbounded, 0}; }

    Kind kind;
    std::int64_t limit; // zero or negative: nothing is ever stored
};

template <class Element> struct YieldResult {
    enum class Kind { enqueued, dropped, terminated };

    static YieldResult enqueued(std::int64_t remaining) { return {Kind::enqueued, remaining, std::nullopt}; }
    static YieldResult dropped(Element element) { return {Kind::dropped, 0, std::move(element)}; }
    static YieldResult terminated() { return {Kind::terminated, 0, std::nullopt}; }

    Kind kind;
    std::int64_t remaining;         // with `enqueued`
    std::optional<Element> element; // with `dropped`: the element just yielded

    friend bool operator==(const YieldResult&, const YieldResult&) = default;
};

namespace detail {

// The single-consumer stream shared by the throwing and the non-throwing variant. The consumer owns it;
// continuations address it weakly. Every resume happens after the lock is released, and is posted to the
// waiter's executor, so a resumed consumer or a producer inside a resumed context cannot deadlock.
template <class Element, bool Throwing>
class BasicAsyncStream : public std::enable_shared_from_this<BasicAsyncStream<Element, Throwing>> {
    using Outcome = std::optional<Element>;
    using Waiter = runtime::ResumerPtr<Outcome>;

public:
    // Called, outside the lock, with every element the stream discards on a yield. Under
    // `bufferingNewest` that is the oldest buffered element, which the yield result does not name.
    using EvictionHandler = std::function<void(Element)>;

    class Continuation {
    public:
        Continuation() = default;

        YieldResult<Element> yield(Element element) const {
            auto stream = stream_.lock();
            if (!stream) {
                return YieldResult<Element>::terminated();
            }
            return stream->yieldElement(std::move(element));
        }

        void finish() const { finishWith(nullptr); }

        // Back-pressure for the one producer: returns once fewer than `limit` elements wait unread, the
        // stream has finished or its consumer is gone. A stop request on `token` throws CancellationError.
        asio::awaitable<void> waitForSpace(std::int64_t limit, std::stop_token token = {}) const {
            if (token.stop_requested()) {
                throw runtime::CancellationError();
            }
            CancelSpaceWaiting onStop{stream_};
            std::stop_callback<CancelSpaceWaiting> guard(token, std::move(onStop));
            RegisterSpaceWaiter registration{stream_, limit, token};
            co_await runtime::suspend<runtime::Unit>(std::move(registration));
        }

        void finish(std::exception_ptr error) const requires Throwing { finishWith(std::move(error)); }

    private:
        friend class BasicAsyncStream;
        explicit Continuation(std::weak_ptr<BasicAsyncStream> stream)
            : stream_(std::move(stream)) {}

        void finishWith(std::exception_ptr error) const {
            if (auto stream = stream_.lock()) {
                stream->finishStream(std::move(error));
            }
        }

        std::weak_ptr<BasicAsyncStream> stream_;
    };

    static std::pair<std::shared_ptr<BasicAsyncStream>, Continuation>
    makeStream(BufferingPolicy policy, EvictionHandler onEviction = {}) {
        std::shared_ptr<BasicAsyncStream> stream(new BasicAsyncStream(policy, std::move(onEviction)));
        Continuation continuation(stream);
        return {std::move(stream), std::move(continuation)};
    }

    // Next element, or none at the end. The throwing stream rethrows its terminal error after the buffered
    // elements; cancellation through `token` throws CancellationError (throwing) or ends (non-throwing).
    asio::awaitable<std::optional<Element>> next(std::stop_token token = {}) {
        if (token.stop_requested()) {
            co_return cancelledOutcome();
        }
        {
            SpaceWaiter released;
            std::unique_lock lock(lock_);
            if (auto ready = takeReady(lock, released)) {
                lock.unlock();
                resumeProducer(std::move(released));
                co_return deliver(std::move(*ready));
            }
        }
        CancelWaiting onStop{this->weak_from_this()};
        std::stop_callback<CancelWaiting> guard(token, std::move(onStop));
        RegisterWaiter registration{this->shared_from_this(), token};
        co_return co_await runtime::suspend<Outcome>(std::move(registration));
    }

    // The same for plain threads: blocks until an element, the end, the terminal error or cancellation.
    std::optional<Element> nextBlocking(std::stop_token token = {}) {
        if (token.stop_requested()) {
            return cancelledOutcome();
        }
        auto signal = std::make_shared<BlockingSignal>();
        {
            SpaceWaiter released;
            std::unique_lock lock(lock_);
            if (auto ready = takeReady(lock, released)) {
                lock.unlock();
                resumeProducer(std::move(released));
                return deliver(std::move(*ready));
            }
            waiters_.push_back(std::make_unique<BlockingResumer>(signal));
        }
        CancelWaiting onStop{this->weak_from_this()};
        std::stop_callback<CancelWaiting> guard(token, std::move(onStop));
        std::unique_lock wait(signal->lock);
        signal->ready.wait(wait, [&] { return signal->outcome.has_value(); });
        auto [error, value] = std::move(*signal->outcome);
        if (error) {
            std::rethrow_exception(error);
        }
        return value;
    }

    ~BasicAsyncStream() {
        // A producer held back for a consumer that is gone goes on, and finds the stream ended.
        if (spaceWaiter_) {
            spaceWaiter_->resume(nullptr, runtime::Unit{});
        }
    }

private:
    using SpaceWaiter = runtime::ResumerPtr<runtime::Unit>;

    BasicAsyncStream(BufferingPolicy policy, EvictionHandler onEviction)
        : policy_(policy)
        , onEviction_(std::move(onEviction)) {}

    struct Ready {
        std::exception_ptr error;
        Outcome value;
    };

    static std::optional<Element> cancelledOutcome() {
        if constexpr (Throwing) {
            throw runtime::CancellationError();
        }
        return std::nullopt;
    }

    static std::optional<Element> deliver(Ready ready) {
        if (ready.error) {
            std::rethrow_exception(ready.error);
        }
        return std::move(ready.value);
    }

    // Under the lock: a buffered element, or the end once finished; none when the caller must wait. A
    // producer waiting for space that this take makes lands in `released`, to be resumed after the lock.
    std::optional<Ready> takeReady(std::unique_lock<std::mutex>&, SpaceWaiter& released) {
        if (!buffer_.empty()) {
            Ready ready{nullptr, std::move(buffer_.front())};
            buffer_.pop_front();
            if (spaceWaiter_ && static_cast<std::int64_t>(buffer_.size()) < spaceLimit_) {
                released = std::move(spaceWaiter_);
            }
            return ready;
        }
        if (isFinished_) {
            return Ready{terminalError_, std::nullopt};
        }
        return std::nullopt;
    }

    struct RegisterWaiter {
        std::shared_ptr<BasicAsyncStream> stream;
        std::stop_token token;
        // The registration lives in the consumer's frame, gone once the waiter resumes: use copies only.
        void operator()(Waiter waiter) {
            auto self = stream;
            const std::stop_token stop = token;
            SpaceWaiter released;
            std::unique_lock lock(self->lock_);
            std::optional<Ready> ready = self->takeReady(lock, released);
            // A stop that raced the check at the start of next() must still end this call.
            if (!ready && stop.stop_requested()) {
                ready = Ready{cancellationError(), std::nullopt};
            }
            if (!ready) {
                self->waiters_.push_back(std::move(waiter));
                return;
            }
            lock.unlock();
            resumeProducer(std::move(released));
            waiter->resume(std::move(ready->error), std::move(ready->value));
        }
    };

    struct RegisterSpaceWaiter {
        std::weak_ptr<BasicAsyncStream> stream;
        std::int64_t limit;
        std::stop_token token;
        // Holds the stream only while registering, so a waiting producer never keeps it alive.
        void operator()(SpaceWaiter waiter) {
            auto self = stream.lock();
            const std::stop_token stop = token;
            if (!self) {
                waiter->resume(nullptr, runtime::Unit{});
                return;
            }
            std::unique_lock lock(self->lock_);
            const bool hasSpace = static_cast<std::int64_t>(self->buffer_.size()) < limit;
            if (!hasSpace && !self->isFinished_ && !stop.stop_requested()) {
                SpaceWaiter displaced = std::move(self->spaceWaiter_);
                self->spaceWaiter_ = std::move(waiter);
                self->spaceLimit_ = limit;
                lock.unlock();
                resumeProducer(std::move(displaced));
                return;
            }
            lock.unlock();
            if (stop.stop_requested() && !hasSpace && !self->isFinished_) {
                waiter->resume(std::make_exception_ptr(runtime::CancellationError()), runtime::Unit{});
                return;
            }
            waiter->resume(nullptr, runtime::Unit{});
        }
    };

    struct CancelSpaceWaiting {
        std::weak_ptr<BasicAsyncStream> stream;
        void operator()() const {
            auto strong = stream.lock();
            if (!strong) {
                return;
            }
            SpaceWaiter cancelled;
            {
                std::lock_guard guard(strong->lock_);
                cancelled = std::move(strong->spaceWaiter_);
            }
            if (cancelled) {
                cancelled->resume(std::make_exception_ptr(runtime::CancellationError()), runtime::Unit{});
            }
        }
    };

    static void resumeProducer(SpaceWaiter waiter) {
        if (waiter) {
            waiter->resume(nullptr, runtime::Unit{});
        }
    }

    struct CancelWaiting {
        std::weak_ptr<BasicAsyncStream> stream;
        void operator()() const {
            if (auto strong = stream.lock()) {
                strong->cancelWaiting();
            }
        }
    };

    struct BlockingSignal {
        std::mutex lock;
        std::condition_variable ready;
        std::optional<std::pair<std::exception_ptr, Outcome>> outcome;
    };

    class BlockingResumer final : public runtime::Resumer<Outcome> {
    public:
        explicit BlockingResumer(std::shared_ptr<BlockingSignal> signal)
            : signal_(std::move(signal)) {}
        void resume(std::exception_ptr error, Outcome value) override {
            {
                std::lock_guard guard(signal_->lock);
                signal_->outcome.emplace(std::move(error), std::move(value));
            }
            signal_->ready.notify_all();
        }
        asio::any_io_executor executor() const override { return runtime::nextExecutor(); }

    private:
        std::shared_ptr<BlockingSignal> signal_;
    };

    static std::exception_ptr cancellationError() {
        if constexpr (Throwing) {
            return std::make_exception_ptr(runtime::CancellationError());
        }
        return nullptr;
    }

    YieldResult<Element> yieldElement(Element element) {
        Waiter receiver;
        std::optional<Element> evicted;
        YieldResult<Element> result = YieldResult<Element>::terminated();
        {
            std::lock_guard guard(lock_);
            if (isFinished_) {
                return result;
            }
            if (!waiters_.empty()) {
                receiver = std::move(waiters_.front());
                waiters_.pop_front();
                result = YieldResult<Element>::enqueued(1);
            } else {
                result = store(element, evicted);
            }
        }
        if (receiver) {
            receiver->resume(nullptr, std::move(element));
        }
        if (evicted && onEviction_) {
            onEviction_(std::move(*evicted));
        }
        return result;
    }

    // Under the lock, with no waiter: buffers `element` by policy; a discarded element lands in `evicted`.
    YieldResult<Element> store(Element& element, std::optional<Element>& evicted) {
        const auto count = static_cast<std::int64_t>(buffer_.size());
        const std::int64_t limit = policy_.limit;
        switch (policy_.kind) {
        case BufferingPolicy::Kind::unbounded:
            buffer_.push_back(std::move(element));
            return YieldResult<Element>::enqueued(std::numeric_limits<std::int64_t>::max());
        case BufferingPolicy::Kind::bufferingOldest:
            if (limit <= 0 || count >= limit) {
                return discard(element, evicted);
            }
            buffer_.push_back(std::move(element));
            return YieldResult<Element>::enqueued(limit - (count + 1));
        case BufferingPolicy::Kind::bufferingNewest:
            if (limit <= 0) {
                return discard(element, evicted);
            }
            // The limit is fixed and the buffer never exceeds it, so at most one element goes.
            if (count >= limit) {
                evicted = std::move(buffer_.front());
                buffer_.pop_front();
                buffer_.push_back(element);
                return YieldResult<Element>::dropped(std::move(element));
            }
            buffer_.push_back(std::move(element));
            return YieldResult<Element>::enqueued(limit - (count + 1));
        }
        return YieldResult<Element>::terminated();
    }

    YieldResult<Element> discard(Element& element, std::optional<Element>& evicted) {
        if (onEviction_) {
            evicted = element;
        }
        return YieldResult<Element>::dropped(std::move(element));
    }

    void finishStream(std::exception_ptr error) {
        std::deque<Waiter> ended;
        SpaceWaiter producer;
        {
            std::lock_guard guard(lock_);
            if (isFinished_) {
                return;
            }
            isFinished_ = true;
            if constexpr (Throwing) {
                terminalError_ = error;
            }
            ended.swap(waiters_);
            producer = std::move(spaceWaiter_);
        }
        for (auto& waiter : ended) {
            waiter->resume(terminalError_, std::nullopt);
        }
        resumeProducer(std::move(producer));
    }

    void cancelWaiting() {
        std::deque<Waiter> cancelled;
        {
            std::lock_guard guard(lock_);
            cancelled.swap(waiters_);
        }
        for (auto& waiter : cancelled) {
            waiter->resume(cancellationError(), std::nullopt);
        }
    }

    std::mutex lock_;
    std::deque<Element> buffer_;
    std::deque<Waiter> waiters_;
    bool isFinished_ = false;
    std::exception_ptr terminalError_;
    SpaceWaiter spaceWaiter_;
    std::int64_t spaceLimit_ = 0;
    const BufferingPolicy policy_;
    const EvictionHandler onEviction_;
};

} // namespace detail

template <class Element> using OVAsyncThrowingStream = detail::BasicAsyncStream<Element, true>;
template <class Element> using OVAsyncStream = detail::BasicAsyncStream<Element, false>;

} // namespace orvant
