#pragma once

#include "platform/runtime/OneShotContinuation.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <optional>

namespace orvant {

namespace asio = boost::asio;

// Runs work that blocks its thread (password derivation, the restart service) on a few threads of its
// own, so it never holds up a pool thread, and resumes the caller with its result or error. At most
// `blockingThreadCount` such calls run at once; the rest wait their turn.
inline constexpr std::size_t blockingThreadCount = 4;

inline boost::asio::thread_pool& blockingThreads() {
    static boost::asio::thread_pool pool(blockingThreadCount);
    return pool;
}

template <class T> asio::awaitable<T> runBlockingWork(std::function<T()> work) {
    auto outcome = runtime::OneShotContinuation<T>::make();
    auto job = [outcome, work = std::move(work)] {
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            value.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        // Resumed only once the catch has ended: this thread then holds nothing of the error, and the
        // caller's thread is the one that frees it.
        if (failure)
            outcome->resume(std::move(failure));
        else
            outcome->resume(std::move(*value));
    };
    boost::asio::post(blockingThreads(), std::move(job));
    co_return co_await outcome->wait();
}

} // namespace orvant
