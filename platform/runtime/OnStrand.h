#pragma once

#include "platform/runtime/Runtime.h"

#include <boost/asio/append.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvant::runtime {

// The one way onto an actor: `co_await onStrand(strand, work)` runs `work` on the strand and resumes the
// caller on its own executor with the result, or rethrows what `work` threw.
//
//  - `work` returning a plain value (or nothing) runs at once on the calling thread when the strand is idle
//    and bound to the caller's context; otherwise on the strand's thread. The caller then resumes queued
//    behind it on that thread, so a call that takes microseconds wakes no other thread.
//  - `work` returning `asio::awaitable<R>` is a coroutine run on the strand: its waits free the strand,
//    which is the reentrancy an actor has at an await.
//
// Work is a named callable (a struct or std::function), not a lambda inside the co_await statement: see
// the coroutine notes of this toolchain.
template <class Work> auto onStrand(const Strand& strand, Work work);

namespace detail {

template <class T> struct IsAwaitable : std::false_type {};
template <class T, class E> struct IsAwaitable<asio::awaitable<T, E>> : std::true_type { using Value = T; };

// The result of work that returns nothing.
struct Nothing {};

template <class R> using Slot = std::optional<std::conditional_t<std::is_void_v<R>, Nothing, R>>;

template <class R, class Work> Slot<R> runCapturing(Work& work) {
    Slot<R> result;
    if constexpr (std::is_void_v<R>) {
        work();
        result.emplace();
    } else {
        result.emplace(work());
    }
    return result;
}

// Hands `work` to `submit`, which runs it where it belongs, and completes the caller from there.
template <class R, class Work, class Submit> struct Hop {
    Submit submit;
    Work work;

    template <class Handler> struct Run {
        Work work;
        Handler handler;
        asio::associated_executor_t<Handler> executor;

        void operator()() {
            std::exception_ptr error;
            Slot<R> result;
            try {
                result = runCapturing<R>(work);
            } catch (...) {
                error = std::current_exception();
            }
            // Deferred: the caller resumes on this thread after the strand's handler returns, when it is
            // bound to this context.
            asio::defer(executor, asio::append(std::move(handler), error, std::move(result)));
        }
    };

    template <class Handler> void operator()(Handler&& handler) {
        using Decayed = std::decay_t<Handler>;
        auto executor = asio::get_associated_executor(handler);
        // The caller may resume, and this initiation be gone, before submit returns: copies only.
        Submit target = submit;
        target(Run<Decayed>{std::move(work), std::forward<Handler>(handler), std::move(executor)});
    }
};

template <class R, class Work, class Submit> asio::awaitable<R> hop(Submit submit, Work work) {
    Hop<R, Work, Submit> initiation{std::move(submit), std::move(work)};
    Slot<R> result =
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Slot<R>)>(
            std::move(initiation), asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*result);
    }
}

struct DispatchOnStrand {
    Strand strand;
    template <class Run> void operator()(Run&& run) const { asio::dispatch(strand, std::forward<Run>(run)); }
};

// Calls `work` inside this frame, so the coroutine it returns may use the work's captures throughout. The
// slot is there because a result crossing co_spawn must be default-constructible.
template <class R, class Work> asio::awaitable<Slot<R>> runCaptured(Work work) {
    Slot<R> result;
    if constexpr (std::is_void_v<R>) {
        co_await work();
        result.emplace();
    } else {
        result.emplace(co_await work());
    }
    co_return result;
}

template <class R, class Work> asio::awaitable<R> spawnOn(Strand strand, Work work) {
    Slot<R> result =
        co_await asio::co_spawn(strand, runCaptured<R, Work>(std::move(work)), asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*result);
    }
}

} // namespace detail

template <class Work> auto onStrand(const Strand& strand, Work work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (detail::IsAwaitable<Result>::value) {
        return detail::spawnOn<typename detail::IsAwaitable<Result>::Value>(strand, std::move(work));
    } else {
        return detail::hop<Result>(detail::DispatchOnStrand{strand}, std::move(work));
    }
}

} // namespace orvant::runtime
