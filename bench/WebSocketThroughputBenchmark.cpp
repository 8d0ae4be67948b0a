// Loopback throughput of the browser path: binary frames of video size through the web server's
// WebSocketChannel (fast sends, as the session layer sends media) to a plain TLS client, next to a
// hand-written asio::ssl write loop of the same frames to the same kind of client. Every iteration sends one
// burst each way, so the two meet the same moment of a shared machine; the medians over the iterations are
// reported, with the channel's throughput as a share of the raw loop's.

#include "RawTlsLoop.h"
#include "platform/runtime/OneShotContinuation.h"
#include "platform/runtime/RunBlocking.h"
#include "transport/testing/TestHostIdentity.h"
#include "web-bridge/http/HTTPWebSocketServer.h"
#include "web-bridge/websocket/WebSocketFrameCodec.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace orvant {
namespace {

using bench::Clock;
using bench::median;
constexpr int burst = 16;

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
        receiver_ = std::make_unique<bench::LoopbackTlsReceiver>(
            server_->port(), frameBytes_,
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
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
        receiver_->waitForUnits(sent_);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::size_t frameBytes() const { return frameBytes_; }

private:
    std::size_t payloadBytes_;
    std::size_t frameBytes_;
    std::shared_ptr<HTTPWebSocketServer> server_;
    std::unique_ptr<bench::LoopbackTlsReceiver> receiver_;
    std::shared_ptr<WebSocketChannel> channel_;
    std::size_t sent_ = 0;
};

asio::awaitable<void> writeBurst(bench::RawStream* stream, const std::vector<Bytes>* encoded) {
    for (const Bytes& bytes : *encoded)
        co_await boost::asio::async_write(*stream, boost::asio::buffer(bytes), asio::use_awaitable);
}

// The same frames through the hand-written asio::ssl loop.
class RawPath {
public:
    explicit RawPath(std::size_t payloadBytes)
        : frame_(WebSocketFrameCodec::encodeBinary(Bytes(payloadBytes, 0x5A))), writer_(frame_.size()) {}

    double sendBurst() {
        const std::vector<Bytes> encoded(burst, frame_);
        const Clock::time_point start = Clock::now();
        writer_.write(writeBurst(&writer_.stream(), &encoded), burst);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    Bytes frame_;
    bench::RawTlsWriter writer_;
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
