#pragma once

#include "platform/network/Connection.h"
#include "platform/network/Listener.h"
#include "platform/runtime/testing/Collector.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace orvant::testing {

// Collects the states a handler reports and lets a test wait for one of them. The handler shares the
// record, so a late state after the test body has ended lands nowhere harmful.
template <class State> class StateRecorder {
public:
    std::function<void(const State&)> handler() { return states_.handler(); }

    // The last state of `kind` reported, once there is one.
    std::optional<State> waitFor(typename State::Kind kind,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::optional<State> found;
        states_.waitUntil(
            [&](const std::vector<State>& states) {
                for (const State& state : states)
                    if (state.kind == kind)
                        found = state;
                return found.has_value();
            },
            timeout);
        return found;
    }

    std::vector<typename State::Kind> kinds() {
        std::vector<typename State::Kind> kinds;
        for (const State& state : states_.items())
            kinds.push_back(state.kind);
        return kinds;
    }

private:
    Collector<State> states_;
};

// The no-delay and keepalive settings every connection of the native protocol carries, read back.
inline void expectNativeTcpOptions(int fd) {
    auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t length = sizeof(value);
        EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
        return value;
    };
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
}

struct Received {
    std::vector<std::uint8_t> data;
    bool isComplete = false;
    std::optional<NetworkError> error;
};

// Reads until `count` bytes, the end of the stream or an error.
inline Received receiveUpTo(Connection& connection, std::size_t count) {
    Received total;
    while (total.data.size() < count && !total.isComplete && !total.error) {
        std::promise<Received> done;
        connection.receive(
            1, count - total.data.size(),
            [&done](std::vector<std::uint8_t> data, bool isComplete, std::optional<NetworkError> error) {
                done.set_value({std::move(data), isComplete, std::move(error)});
            });
        Received part = done.get_future().get();
        total.data.insert(total.data.end(), part.data.begin(), part.data.end());
        total.isComplete = part.isComplete;
        total.error = std::move(part.error);
    }
    return total;
}

inline std::optional<NetworkError> sendAndWait(Connection& connection, std::vector<std::uint8_t> bytes) {
    std::promise<std::optional<NetworkError>> done;
    connection.send(std::move(bytes), [&done](std::optional<NetworkError> error) { done.set_value(error); });
    return done.get_future().get();
}

// A multi-threaded io_context for the duration of a test.
class NetworkTest : public ::testing::Test {
protected:
    NetworkTest() {
        for (int i = 0; i < 3; ++i)
            threads_.emplace_back([this] { io.run(); });
    }
    ~NetworkTest() override {
        work_.reset();
        io.stop();
        for (auto& thread : threads_)
            thread.join();
    }

    // A started listener on a free loopback port, handing accepted connections to `accepted`.
    std::shared_ptr<Listener> listen(NetworkParameters parameters, runtime::Clock& clock = runtime::Clock::system()) {
        auto listener = Listener::create(io, std::move(parameters), 0, clock);
        listener->setStateHandler(listenerStates.handler());
        listener->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
            std::lock_guard lock(acceptedMutex_);
            accepted_.push_back(std::move(connection));
            acceptedChanged_.notify_all();
        });
        listener->start();
        EXPECT_TRUE(listenerStates.waitFor(ListenerState::Kind::ready));
        return listener;
    }

    // The next accepted connection, waiting for it at most `timeout`; null when none came.
    std::shared_ptr<Connection> nextAccepted(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(acceptedMutex_);
        acceptedChanged_.wait_for(lock, timeout, [&] { return !accepted_.empty(); });
        if (accepted_.empty())
            return nullptr;
        auto connection = accepted_.front();
        accepted_.erase(accepted_.begin());
        return connection;
    }

    boost::asio::io_context io;
    StateRecorder<ListenerState> listenerStates;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io.get_executor()};
    std::vector<std::thread> threads_;
    std::mutex acceptedMutex_;
    std::condition_variable acceptedChanged_;
    std::vector<std::shared_ptr<Connection>> accepted_;
};

} // namespace orvant::testing
