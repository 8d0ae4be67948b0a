#pragma once

// The throughput benchmarks' common ground: a plain TLS client on loopback that reads on a thread of its own
// and notes when each whole unit (packet or frame) of a fixed size arrived, and the hand-written asio::ssl
// write loop the layers are measured beside.

#include "platform/network/NetworkParameters.h"
#include "transport/testing/TestHostIdentity.h"

#include <algorithm>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace orvant::bench {

using Clock = std::chrono::steady_clock;
using RawStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The viewer or browser: every sender faces the same receiver, and it costs none of them a hand-off.
class LoopbackTlsReceiver {
public:
    // `upgradeRequest`, when given, is written first and the answer's head skipped; units that come with
    // the answer count.
    LoopbackTlsReceiver(std::uint16_t port, std::size_t unitBytes,
                        std::optional<std::string> upgradeRequest = std::nullopt)
        : parameters_(testing::viewerParameters())
        , stream_(io_, parameters_.tls->context())
        , unitBytes_(unitBytes)
        , reader_([this, port, request = std::move(upgradeRequest)] { read(port, request); }) {}

    ~LoopbackTlsReceiver() {
        boost::system::error_code ignored;
        stream_.lowest_layer().shutdown(boost::asio::socket_base::shutdown_both, ignored);
        reader_.join();
    }

    LoopbackTlsReceiver(const LoopbackTlsReceiver&) = delete;
    LoopbackTlsReceiver& operator=(const LoopbackTlsReceiver&) = delete;

    // Every arrival so far, once `count` units have arrived in all (or the connection ended).
    std::vector<Clock::time_point> waitForUnits(std::size_t count) {
        std::unique_lock lock(mutex_);
        awaited_ = count;
        changed_.wait(lock, [&] { return arrivals_.size() >= count || ended_; });
        return arrivals_;
    }

private:
    void read(std::uint16_t port, const std::optional<std::string>& upgradeRequest) {
        pthread_setname_np(pthread_self(), "bench-receiver");
        boost::system::error_code error;
        stream_.lowest_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
        if (!error)
            stream_.handshake(boost::asio::ssl::stream_base::client, error);
        std::uint64_t received = 0;
        if (!error && upgradeRequest) {
            boost::asio::write(stream_, boost::asio::buffer(*upgradeRequest), error);
            boost::asio::streambuf head;
            const std::size_t headLength = boost::asio::read_until(stream_, head, "\r\n\r\n", error);
            received = head.size() - headLength;
        }
        std::vector<std::uint8_t> buffer(1 << 20);
        while (!error) {
            const std::size_t count = stream_.read_some(boost::asio::buffer(buffer), error);
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex_);
            for (std::uint64_t unit = received / unitBytes_; unit < (received + count) / unitBytes_; ++unit)
                arrivals_.push_back(now);
            received += count;
            // Woken once, when what it waits for is there: a wake-up per read would cost the waiting
            // sender's thread more than the sending.
            if (arrivals_.size() >= awaited_)
                changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    NetworkParameters parameters_;
    boost::asio::io_context io_;
    RawStream stream_;
    std::size_t unitBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> arrivals_;
    std::size_t awaited_ = 0;
    bool ended_ = false;
    std::thread reader_;
};

// Units written by hand with asio::ssl to a receiver of its own, one asynchronous write after the other on
// a thread of its own: what a layer adds on top shows as the difference.
class RawTlsWriter {
public:
    explicit RawTlsWriter(std::size_t unitBytes)
        : parameters_(testing::hostParameters())
        , acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
        , receiver_(acceptor_.local_endpoint().port(), unitBytes)
        , stream_(io_, parameters_.tls->context()) {
        acceptor_.accept(stream_.lowest_layer());
        stream_.lowest_layer().set_option(boost::asio::ip::tcp::no_delay(true));
        stream_.handshake(boost::asio::ssl::stream_base::server);
        writer_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "bench-writer");
            io_.run();
        });
    }
    ~RawTlsWriter() {
        boost::system::error_code ignored;
        stream_.lowest_layer().shutdown(boost::asio::socket_base::shutdown_both, ignored);
        work_.reset();
        writer_.join();
    }

    RawTlsWriter(const RawTlsWriter&) = delete;
    RawTlsWriter& operator=(const RawTlsWriter&) = delete;

    RawStream& stream() { return stream_; }

    // Runs `writes` (of `units` units, on stream()) on the writer's thread, and returns every arrival so far
    // once they are all received.
    std::vector<Clock::time_point> write(boost::asio::awaitable<void> writes, std::size_t units) {
        boost::asio::co_spawn(io_, std::move(writes), boost::asio::use_future).get();
        sent_ += units;
        return receiver_.waitForUnits(sent_);
    }

private:
    NetworkParameters parameters_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    boost::asio::ip::tcp::acceptor acceptor_;
    LoopbackTlsReceiver receiver_;
    RawStream stream_;
    std::thread writer_;
    std::size_t sent_ = 0;
};

} // namespace orvant::bench
