// Loopback throughput of the browser path: binary frames of video size through the web server's
// WebSocketChannel (fast sends, as the session layer sends media) to a plain TLS client, next to a
// hand-written asio::ssl write loop of the same frames to the same kind of client. Each run alternates the
// two several times and reports the median of each, and at the end the channel's throughput as a share of the
// raw loop's.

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
    bool ended_ = false;
    std::thread reader_;
};

struct Figures {
    std::vector<double> channelBytesPerSecond;
    std::vector<double> rawBytesPerSecond;
};
std::map<std::size_t, Figures> figures;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void record(benchmark::State& state, std::size_t frameBytes, Clock::duration elapsed,
            std::vector<double> Figures::*slot) {
    const double bytes = static_cast<double>(state.iterations()) * burst * static_cast<double>(frameBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    (figures[frameBytes].*slot).push_back(bytes / std::chrono::duration<double>(elapsed).count());
}

// Hands the upgraded channel to the benchmark and keeps the session open until the channel closes.
asio::awaitable<void>
keepChannel(std::shared_ptr<runtime::OneShotContinuation<std::shared_ptr<WebSocketChannel>>> out,
            std::shared_ptr<WebSocketChannel> channel) {
    out->resume(channel);
    while (co_await channel->incoming()->next()) {
    }
}

void BM_WebSocketChannelLoopback(benchmark::State& state) {
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t frameBytes =
        WebSocketFrameCodec::encodeHead(WebSocketOpcode::binary, payloadBytes).size() + payloadBytes;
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
    auto server = HTTPWebSocketServer::create(std::move(configuration));
    server->start();
    Receiver receiver(server->port(), frameBytes, true);
    std::function<asio::awaitable<std::shared_ptr<WebSocketChannel>>(std::stop_token)> wait =
        [handed](std::stop_token) {
            return handed->wait();
        };
    std::shared_ptr<WebSocketChannel> channel = runtime::runBlocking(std::move(wait));
    channel->markAuthenticated();

    const Bytes payload(payloadBytes, 0x5A);
    std::uint64_t frames = 0;
    Clock::duration elapsed{};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Bytes> bursts(burst, payload); // the session layer hands over frames it owns
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        for (Bytes& frame : bursts)
            channel->sendFast(std::move(frame), WebSocketFrameInfo{0x02, false});
        frames += burst;
        receiver.waitForFrames(frames);
        elapsed += Clock::now() - start;
    }
    record(state, frameBytes, elapsed, &Figures::channelBytesPerSecond);
    channel->close("disconnect");
    server->stop();
    server->waitUntilDrained(std::chrono::seconds(5));
}

using RawStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

asio::awaitable<void> writeBurst(RawStream* stream, const std::vector<Bytes>* encoded) {
    for (const Bytes& bytes : *encoded)
        co_await boost::asio::async_write(*stream, boost::asio::buffer(bytes), asio::use_awaitable);
}

// The same frames written by hand with asio::ssl, one asynchronous write after the other on a thread of
// its own: what the server adds on top shows as the difference.
void BM_RawSslLoopback(benchmark::State& state) {
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    const Bytes frame = WebSocketFrameCodec::encodeBinary(Bytes(payloadBytes, 0x5A));
    NetworkParameters server = testing::hostParameters();
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    Receiver receiver(acceptor.local_endpoint().port(), frame.size(), false);
    RawStream stream(io, server.tls->context());
    acceptor.accept(stream.lowest_layer());
    stream.lowest_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    stream.handshake(boost::asio::ssl::stream_base::server);
    auto work = boost::asio::make_work_guard(io);
    std::thread writer([&io] { io.run(); });

    std::uint64_t frames = 0;
    Clock::duration elapsed{};
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Bytes> encoded(burst, frame);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        asio::co_spawn(io, writeBurst(&stream, &encoded), asio::use_future).get();
        frames += burst;
        receiver.waitForFrames(frames);
        elapsed += Clock::now() - start;
    }
    record(state, frame.size(), elapsed, &Figures::rawBytesPerSecond);
    boost::system::error_code ignored;
    stream.lowest_layer().shutdown(boost::asio::socket_base::shutdown_both, ignored);
    work.reset();
    writer.join();
}

// Channel and raw loop take turns, so both meet the same state of a shared machine.
BENCHMARK(BM_WebSocketChannelLoopback)->Arg(50'000)->Arg(500'000)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RawSslLoopback)->Arg(50'000)->Arg(500'000)->UseRealTime()->Repetitions(5);

} // namespace
} // namespace orvant

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [frameBytes, figure] : orvant::figures) {
        const double channel = orvant::median(figure.channelBytesPerSecond);
        const double raw = orvant::median(figure.rawBytesPerSecond);
        if (channel > 0 && raw > 0)
            std::printf("frames of %zu bytes (median of %zu and %zu runs): channel %.0f MB/s, raw %.0f MB/s, "
                        "channel/raw %.2f\n",
                        frameBytes, figure.channelBytesPerSecond.size(), figure.rawBytesPerSecond.size(),
                        channel / 1e6, raw / 1e6, channel / raw);
    }
    return 0;
}
