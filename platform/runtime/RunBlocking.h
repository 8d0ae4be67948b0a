#pragma once

#include "platform/runtime/Task.h"

#include <optional>
#include <type_traits>

namespace orvant::runtime {

// Runs a coroutine to its end from a plain thread (tests, start-up code). On `timeout` the coroutine is
// asked to stop, given a moment to end, and TimeoutError is thrown. Never call it from a pool thread.
template <class T, class Executor = runtime::Executor>
T runBlocking(std::function<asio::awaitable<T>(std::stop_token)> body,
              std::chrono::nanoseconds timeout = std::chrono::seconds(30),
              const Executor& executor = sharedExecutor()) {
    auto result = std::make_shared<std::optional<std::conditional_t<std::is_void_v<T>, Unit, T>>>();
    Task::Body wrapped = [body = std::move(body), result](std::stop_token token) -> asio::awaitable<void> {
        if constexpr (std::is_void_v<T>) {
            co_await body(token);
            result->emplace();
        } else {
            auto value = co_await body(token);
            result->emplace(std::move(value));
        }
    };
    Task task = Task::spawn(executor, std::move(wrapped));
    if (!task.join(timeout)) {
        task.cancel();
        task.join(std::chrono::seconds(2));
        throw TimeoutError();
    }
    if (auto error = task.error()) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(**result);
    }
}

} // namespace orvant::runtime
