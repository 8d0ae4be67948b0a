#pragma once

#include "platform/network/Connection.h"
#include "platform/runtime/Runtime.h"

#include <boost/asio/defer.hpp>
#include <memory>
#include <optional>

// Awaitable reads and writes of a platform connection for the coroutine that serves it. The completion
// is deferred to the coroutine's executor, so the coroutine never runs inside the connection's handler.
namespace orvant::ConnectionIO {

struct Chunk {
    Bytes data;
    bool isComplete = false; // the peer ended the stream
    std::optional<NetworkError> error;
};

namespace detail {

template <class Handler, class Value> struct DeferredCall {
    std::shared_ptr<Handler> handler;
    asio::associated_executor_t<Handler, runtime::Executor> executor;
    void deliver(Value value) const {
        asio::defer(executor, [handler = handler, value = std::move(value)]() mutable {
            std::move(*handler)(std::move(value));
        });
    }
};

struct ReceiveInitiation {
    template <class Handler>
    void operator()(Handler&& handler, std::shared_ptr<Connection> connection, std::size_t maximum) {
        using Decayed = std::decay_t<Handler>;
        auto executor = asio::get_associated_executor(handler, runtime::nextExecutor());
        DeferredCall<Decayed, Chunk> call{std::make_shared<Decayed>(std::forward<Handler>(handler)),
                                          std::move(executor)};
        connection->receive(1, maximum, [call](Bytes data, bool isComplete, std::optional<NetworkError> error) {
            call.deliver(Chunk{std::move(data), isComplete, std::move(error)});
        });
    }
};

struct SendInitiation {
    template <class Handler>
    void operator()(Handler&& handler, std::shared_ptr<Connection> connection, Bytes bytes) {
        using Decayed = std::decay_t<Handler>;
        auto executor = asio::get_associated_executor(handler, runtime::nextExecutor());
        DeferredCall<Decayed, std::optional<NetworkError>> call{
            std::make_shared<Decayed>(std::forward<Handler>(handler)), std::move(executor)};
        connection->send(std::move(bytes), [call](std::optional<NetworkError> error) { call.deliver(std::move(error)); });
    }
};

} // namespace detail

// At least one and at most `maximum` bytes, the end of the stream, or the read's error.
inline asio::awaitable<Chunk> receive(std::shared_ptr<Connection> connection, std::size_t maximum) {
    detail::ReceiveInitiation initiation;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Chunk)>(
        initiation, asio::use_awaitable, std::move(connection), maximum);
}

// Sends the bytes as one message; the network's error, if any.
inline asio::awaitable<std::optional<NetworkError>> send(std::shared_ptr<Connection> connection, Bytes bytes) {
    detail::SendInitiation initiation;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<NetworkError>)>(
        initiation, asio::use_awaitable, std::move(connection), std::move(bytes));
}

} // namespace orvant::ConnectionIO
