#pragma once

#include "platform/network/Connection.h"
#include "platform/runtime/RunBlocking.h"
#include "security/TLSIdentity.h"
#include "transport/ControlListener.h"
#include "transport/ControlTransportError.h"
#include "transport/MediaListener.h"
#include "transport/OVTLSParameters.h"
#include "transport/testing/TestHostIdentity.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>

namespace orvant {
inline void PrintTo(const ControlTransportError& error, std::ostream* out) {
    *out << error.what();
}
} // namespace orvant

namespace orvant::testing {

// Runs a coroutine on the shared pool and waits for it.
template <class T> T run(std::function<asio::awaitable<T>(std::stop_token)> body) {
    return runtime::runBlocking<T>(std::move(body), std::chrono::seconds(20));
}

// A context of the test's own on one thread, to be shut down with work still outstanding on it, as at a
// process's exit.
class OwnContext {
public:
    OwnContext()
        : thread_([this] { io_->run(); }) {}
    ~OwnContext() { shutDown(); }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;

    asio::io_context& io() { return *io_; }
    // Stops the context and destroys it with whatever is still outstanding there.
    void shutDown() {
        if (!io_)
            return;
        io_->stop();
        thread_.join();
        work_.reset();
        io_.reset();
    }

private:
    std::unique_ptr<asio::io_context> io_ = std::make_unique<asio::io_context>(1);
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(*io_);
    std::thread thread_;
};

// Goes to the back of the context's queue `hops` times, then sets `settled`.
template <class Executor> asio::awaitable<void> hopToTheBack(Executor executor, int hops, std::promise<void>& settled) {
    for (int hop = 0; hop < hops; ++hop)
        co_await asio::post(executor, asio::use_awaitable);
    settled.set_value();
}

// Spawns `body` on `executor` and returns once what it started there has run: a body that waits, waits then.
// What the body starts may hop to another strand and back before it waits (a channel's read reaching its
// connection); each settling hop goes to the back of the context's queue, so those hops run first.
template <class Executor, class Awaitable> void spawnAndSettle(const Executor& executor, Awaitable body) {
    asio::co_spawn(executor, std::move(body), asio::detached);
    std::promise<void> settled;
    asio::co_spawn(executor, hopToTheBack(executor, 8, settled), asio::detached);
    settled.get_future().wait();
}

// Runs `body`, expecting it to throw exactly `expected`.
void expectTransportError(std::function<asio::awaitable<void>(std::stop_token)> body,
                          const ControlTransportError& expected);

// A plain network connection to the loopback port, ready, for writing raw bytes at a channel.
std::shared_ptr<Connection> rawViewer(std::uint16_t port);
void sendRaw(Connection& connection, Connection::Bytes bytes);
// Waits until the peer ends the connection; false if it did not within ten seconds.
bool waitForPeerClose(Connection& connection);

// The second-to-last element of every kind: one control frame or media packet per number.
ControlFrame controlElement(std::uint32_t number);
MediaPacket mediaElement(std::uint32_t number);

// The per-channel parts the typed tests vary.
struct ControlCase {
    using Listener = ControlListener;
    using Connection = ControlConnection;
    using Element = ControlFrame;
    static constexpr std::size_t bufferLimit = 64;
    static constexpr std::size_t waitingLimit = 8;
    static constexpr const char* word = "control";
    static constexpr const char* readinessTimeoutText = "connection timed out waiting for TLS handshake";
    static std::shared_ptr<Listener> listen(std::uint16_t port = 0,
                                            boost::asio::io_context& io = runtime::nextContext());
    static Element element(std::uint32_t number) { return controlElement(number); }
    static Element sized(std::uint32_t number, std::size_t payloadBytes);
    static Element largest() { return sized(1, ControlHeader::maximumPayloadBytes); }
    static std::uint32_t number(const Element& element) { return element.header().sequence; }
    static const auto& stream(Connection& connection) { return connection.frames(); }
};

struct MediaCase {
    using Listener = MediaListener;
    using Connection = MediaConnection;
    using Element = MediaPacket;
    static constexpr std::size_t bufferLimit = 4;
    static constexpr std::size_t waitingLimit = 4;
    static constexpr const char* word = "media";
    static constexpr const char* readinessTimeoutText =
        "connection timed out waiting for media channel readiness";
    static std::shared_ptr<Listener> listen(std::uint16_t port = 0,
                                            boost::asio::io_context& io = runtime::nextContext());
    static Element element(std::uint32_t number) { return mediaElement(number); }
    static Element sized(std::uint32_t number, std::size_t payloadBytes);
    static Element largest() { return sized(1, MediaPacket::maximumPayloadBytes); }
    static std::uint32_t number(const Element& element) { return element.sequence(); }
    static const auto& stream(Connection& connection) { return connection.packets(); }
};

// A started listener that is ready.
template <class Case> std::shared_ptr<typename Case::Listener> readyListener() {
    auto listener = Case::listen();
    listener->start();
    run<void>([listener](std::stop_token token) -> asio::awaitable<void> {
        auto ready = co_await listener->readiness()->next(token);
        EXPECT_TRUE(ready);
    });
    return listener;
}

template <class Case>
std::shared_ptr<typename Case::Connection> nextConnection(typename Case::Listener& listener) {
    auto stream = listener.connections();
    auto connection = run<std::optional<std::shared_ptr<typename Case::Connection>>>(
        [stream](std::stop_token token) { return stream->next(token); });
    return connection ? *connection : nullptr;
}

// Takes elements until the stream ends; `error` receives its terminal error, if any.
template <class Element>
std::vector<Element> drain(const std::shared_ptr<OVAsyncThrowingStream<Element>>& stream,
                           std::exception_ptr& error) {
    std::vector<Element> elements;
    try {
        while (auto element = stream->nextBlocking())
            elements.push_back(std::move(*element));
    } catch (...) {
        error = std::current_exception();
    }
    return elements;
}

// What a terminal error was, as a transport error; fails the test when it is something else.
std::optional<ControlTransportError> asTransportError(std::exception_ptr error);

} // namespace orvant::testing
