// Loopback throughput of the browser path: binary frames of video size through the web server's
// WebSocketChannel (fast sends, as the session layer sends media) to a plain TLS client, next to a
// hand-written asio::ssl write loop of the same frames to the same kind of client. Every iteration sends one
// burst each way, so the two meet the same moment of a shared machine; the medians over the iterations are
// reported, with the channel's throughput as a share of the raw loop's.

#include "OrvantWebBridge/HTTPWebSocketServer.h"
#include "OrvantWebBridge/WebSocketFrameCodec.h"
#include "platform/runtime/OneShotContinuation.h"
#include "platform/runtime/RunBlocking.h"
#include "transport/testing/TestHostIdentity.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace orvant {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int burst = 16;

// The browser: a plain TLS client reading on a thread of its own and counting whole frames, so both
// senders face the same receiver.
class Receiver {
public:
    Receiver(std::uint16_t port, std::size_t frameBytes, bool upgrade)
        : parameters_(testing::viewerParameters())
        , stream_(io_, parameters_.tls->context())
        , frameBytes_(frameBytes)
        , reader_([this, port, upgrade] { read(port, upgrade); }) {}

    ~Receiver() {
        boost::system::error_code ignored;
        stream_.lowest_layer().shutdown(boost::asio::socket_base::shutdown_both, ignored);
        reader_.join();
    }

    void waitForFrames(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        awaited_ = count;
        changed_.wait(lock, [&] { return frames_ >= count || ended_; });
    }

private:
    void read(std::uint16_t port, bool upgrade) {
        boost::system::error_code error;
        stream_.lowest_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
        if (!error)
            stream_.handshake(boost::asio::ssl::stream_base::client, error);
        std::uint64_t received = 0;
        if (!error && upgrade) {
            const std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
            boost::asio::write(stream_, boost::asio::buffer(request), error);
            boost::asio::streambuf head;
            std::size_t headLength = boost::asio::read_until(stream_, head, "\r\n\r\n", error);
            received = head.size() - headLength; // frames that came with the answer
        }
        std::vector<std::uint8_t> buffer(1 << 20);
        while (!error) {
            std::size_t count = stream_.read_some(boost::asio::buffer(buffer), error);
            received += count;
            std::lock_guard lock(mutex_);
            frames_ = received / frameBytes_;
            // Woken once, when what it waits for is there: a wake-up per read would cost the waiting
            // sender's thread more than the sending.
            if (frames_ >= awaited_)
                changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    NetworkParameters parameters_;
    boost::asio::io_context io_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
    std::size_t frameBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t frames_ = 0;
    std::uint64_t awaited_ = 0;
    bool ended_ = false;
    std::thread reader_;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Hands the upgraded channel to the benchmark and keeps the session open until the channel closes.
asio::awaitable<void>
keepChannel(std::shared_ptr<runtime::OneShotContinuation<std::shared_ptr<WebSocketChannel>>> out,
            std::shared_ptr<WebSocketChannel> channel) {
    out->resume(channel);
    while (co_await channel->incoming()->next()) {
    }
}

// The server's way: fast sends on an upgraded channel, as the session layer sends media.
class ChannelPath {
public:
    explicit ChannelPath(std::size_t payloadBytes)
        : payloadBytes_(payloadBytes)
        , frameBytes_(WebSocketFrameCodec::encodeHead(WebSocketOpcode::binary, payloadBytes).size() +
                      payloadBytes) {
        auto handed = runtime::OneShotContinuation<std::shared_ptr<WebSocketChannel>>::make();
        HTTPWebSocketServer::Configuration configuration;
        configuration.identity = testing::hostIdentity();
        configuration.wsHandler = std::bind_front(&keepChannel, handed);
        LANServerScanner::Settings quiet;
        quiet.subnets = std::vector<std::string>{};
        quiet.localAddresses = [] {
            return std::vector<std::string>{};
        };
        configuration.scanner = LANServerScanner::create(quiet);
        server_ = HTTPWebSocketServer::create(std::move(configuration));
        server_->start();
        receiver_ = std::make_unique<Receiver>(server_->port(), frameBytes_, true);
        std::function<asio::awaitable<std::shared_ptr<WebSocketChannel>>(std::stop_token)> wait =
            [handed](std::stop_token) {
                return handed->wait();
            };
        channel_ = runtime::runBlocking(std::move(wait));
        channel_->markAuthenticated();
    }
    ~ChannelPath() {
        channel_->close("disconnect");
        server_->stop();
        server_->waitUntilDrained(std::chrono::seconds(5));
    }

    // Seconds from the first send to the last byte received.
    double sendBurst() {
        std::vector<Bytes> frames(burst,
                                  Bytes(payloadBytes_, 0x5A)); // the session layer hands over frames it owns
        const Clock::time_point start = Clock::now();
        for (Bytes& frame : frames)
            channel_->sendFast(std::move(frame), WebSocketFrameInfo{0x02, false});
        sent_ += burst;
        receiver_->waitForFrames(sent_);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::size_t frameBytes() const { return frameBytes_; }

private:
    std::size_t payloadBytes_;
    std::size_t frameBytes_;
    std::shared_ptr<HTTPWebSocketServer> server_;
    std::unique_ptr<Receiver> receiver_;
    std::shared_ptr<WebSocketChannel> channel_;
    std::uint64_t sent_ = 0;
};

using RawStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

asio::awaitable<void> writeBurst(RawStream* stream, const std::vector<Bytes>* encoded) {
    for (const Bytes& bytes : *encoded)
        co_await boost::asio::async_write(*stream, boost::asio::buffer(bytes), asio::use_awaitable);
}

// The same frames written by hand with asio::ssl, one asynchronous write after the other on a thread of
// its own: what the server adds on top shows as the difference.
class RawPath {
public:
    explicit RawPath(std::size_t payloadBytes)
        : frame_(WebSocketFrameCodec::encodeBinary(Bytes(payloadBytes, 0x5A)))
        , parameters_(testing::hostParameters())
        , acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
        , receiver_(acceptor_.local_endpoint().port(), frame_.size(), false)
        , stream_(io_, parameters_.tls->context()) {
        acceptor_.accept(stream_.lowest_layer());
        stream_.lowest_layer().set_option(boost::asio::ip::tcp::no_delay(true));
        stream_.handshake(boost::asio::ssl::stream_base::server);
        writer_ = std::thread([this] { io_.run(); });
    }
    ~RawPath() {
        boost::system::error_code ignored;
        stream_.lowest_layer().shutdown(boost::asio::socket_base::shutdown_both, ignored);
        work_.reset();
        writer_.join();
    }

    double sendBurst() {
        const std::vector<Bytes> encoded(burst, frame_);
        const Clock::time_point start = Clock::now();
        asio::co_spawn(io_, writeBurst(&stream_, &encoded), asio::use_future).get();
        sent_ += burst;
        receiver_.waitForFrames(sent_);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    Bytes frame_;
    NetworkParameters parameters_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    boost::asio::ip::tcp::acceptor acceptor_;
    Receiver receiver_;
    RawStream stream_;
    std::thread writer_;
    std::uint64_t sent_ = 0;
};

// Each iteration sends a burst the server's way and then the same burst the raw way, so both meet the same
// moment of a shared machine; the figures are the medians over the iterations.
void BM_WebSocketChannelBesideRawSsl(benchmark::State& state) {
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    ChannelPath channel(payloadBytes);
    RawPath raw(payloadBytes);
    const double burstBytes = static_cast<double>(burst * channel.frameBytes());
    std::vector<double> channelRates;
    std::vector<double> rawRates;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double channelSeconds = channel.sendBurst();
        const double rawSeconds = raw.sendBurst();
        channelRates.push_back(burstBytes / channelSeconds);
        rawRates.push_back(burstBytes / rawSeconds);
        ratios.push_back(rawSeconds / channelSeconds);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(2 * burstBytes * static_cast<double>(state.iterations())));
    state.counters["channel_MBps"] = median(channelRates) / 1e6;
    state.counters["raw_MBps"] = median(rawRates) / 1e6;
    state.counters["channel_per_raw"] = median(ratios);
    std::printf("frames of %zu bytes, %zu bursts of %d: channel %.0f MB/s, raw %.0f MB/s, channel/raw %.2f "
                "(medians)\n",
                channel.frameBytes(), ratios.size(), burst, median(channelRates) / 1e6,
                median(rawRates) / 1e6, median(ratios));
}

BENCHMARK(BM_WebSocketChannelBesideRawSsl)->Arg(50'000)->Iterations(200)->UseRealTime();
BENCHMARK(BM_WebSocketChannelBesideRawSsl)->Arg(500'000)->Iterations(40)->UseRealTime();

} // namespace
} // namespace orvant

BENCHMARK_MAIN();
