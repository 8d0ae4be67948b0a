#pragma once

#include "platform/runtime/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvant::runtime::testing {

// A single-thread io_context that the test itself runs, step by step: nothing happens between two calls,
// so a test decides the order of events, and with a FakeClock the passing of time, without sleeping.
class ManualContext {
public:
    template <class T> class Spawned {
    public:
        bool finished() const { return task_.isFinished(); }
        // The value, or the error rethrown; only once finished.
        T get() const {
            if (auto error = task_.error()) {
                std::rethrow_exception(error);
            }
            if constexpr (!std::is_void_v<T>) {
                return **value_;
            }
        }
        const Task& task() const { return task_; }

    private:
        friend class ManualContext;
        Task task_;
        std::shared_ptr<std::optional<std::conditional_t<std::is_void_v<T>, Unit, T>>> value_;
    };

    Executor executor() { return io_.get_executor(); }
    asio::io_context& context() { return io_; }

    // Runs every handler that is ready, and those they make ready, until none is; returns how many ran.
    std::size_t settle() {
        io_.restart();
        return io_.poll();
    }

    // Starts `body` on this context; it runs as far as it can at the next settle().
    template <class T> Spawned<T> spawn(std::function<asio::awaitable<T>(std::stop_token)> body) {
        Spawned<T> spawned;
        spawned.value_ = std::make_shared<typename decltype(spawned.value_)::element_type>();
        Task::Body run = std::bind_front(&ManualContext::keep<T>, spawned.value_, std::move(body));
        spawned.task_ = Task::spawn(io_.get_executor(), std::move(run));
        return spawned;
    }

private:
    template <class T>
    static asio::awaitable<void>
    keep(std::shared_ptr<std::optional<std::conditional_t<std::is_void_v<T>, Unit, T>>> value,
         std::function<asio::awaitable<T>(std::stop_token)> body, std::stop_token token) {
        if constexpr (std::is_void_v<T>) {
            co_await body(token);
            value->emplace();
        } else {
            auto result = co_await body(token);
            value->emplace(std::move(result));
        }
    }

    asio::io_context io_{1};
};

} // namespace orvant::runtime::testing
