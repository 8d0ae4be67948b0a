// Loopback throughput of the media channel: access-unit-sized packets through MediaConnection and
// LowLatencyMediaSender, next to a plain asio::ssl write loop of the same bytes to the same kind of
// receiver. Reports bytes per second and per-packet latency (enqueue or write to last byte received),
// and at the end the layer's throughput as a share of the raw loop's.

#include "platform/runtime/RunBlocking.h"
#include "transport/LowLatencyMediaSender.h"
#include "transport/MediaListener.h"
#include "transport/OVTLSParameters.h"
#include "transport/testing/TestHostIdentity.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace orvant {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int burst = 8;

// The viewer: a plain TLS client reading on a thread of its own, noting when each packet's last byte
// arrived, so both senders face the same receiver and it costs neither of them a hand-off.
class Receiver {
public:
    Receiver(std::uint16_t port, std::size_t packetBytes)
        : parameters_(testing::viewerParameters())
        , stream_(io_, parameters_.tls->context())
        , packetBytes_(packetBytes)
        , reader_([this, port] { read(port); }) {}

    // The sender closes first; the reader then sees the end of the stream.
    ~Receiver() { reader_.join(); }

    std::vector<Clock::time_point> waitForPackets(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrivals_.size() >= count || ended_; });
        return arrivals_;
    }

private:
    void read(std::uint16_t port) {
        pthread_setname_np(pthread_self(), "bench-receiver");
        boost::system::error_code error;
        stream_.lowest_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
        if (!error)
            stream_.handshake(boost::asio::ssl::stream_base::client, error);
        std::vector<std::uint8_t> buffer(1 << 20);
        std::uint64_t received = 0;
        while (!error) {
            std::size_t count = stream_.read_some(boost::asio::buffer(buffer), error);
            Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex_);
            for (std::uint64_t packet = received / packetBytes_; packet < (received + count) / packetBytes_;
                 ++packet)
                arrivals_.push_back(now);
            received += count;
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    NetworkParameters parameters_;
    boost::asio::io_context io_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
    std::size_t packetBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> arrivals_;
    bool ended_ = false;
    std::thread reader_;
};

MediaPacket accessUnit(std::uint32_t sequence, std::size_t payloadBytes) {
    MediaPacketFlags flags = sequence % burst == 0 ? MediaPacketFlags::keyFrame : MediaPacketFlags();
    return MediaPacket(MediaPacketType::videoAccessUnit, flags, 1, sequence, sequence * 16'666, 16'666,
                       Bytes(payloadBytes, 0x5A));
}

struct Figures {
    double layerBytesPerSecond = 0;
    double rawBytesPerSecond = 0;
};
std::map<std::size_t, Figures> figures;

// `sent` and `arrivals` hold the times each packet left and fully arrived, in packet order.
void report(benchmark::State& state, const std::vector<Clock::time_point>& sent,
            const std::vector<Clock::time_point>& arrivals, std::size_t packetBytes, Clock::duration elapsed,
            double Figures::*slot) {
    std::vector<Clock::duration> sorted;
    for (std::size_t i = 0; i < sent.size() && i < arrivals.size(); ++i)
        sorted.push_back(arrivals[i] - sent[i]);
    std::sort(sorted.begin(), sorted.end());
    auto microseconds = [&](double quantile) {
        auto index = static_cast<std::size_t>(quantile * static_cast<double>(sorted.size() - 1));
        return std::chrono::duration<double, std::micro>(sorted[index]).count();
    };
    double bytes = static_cast<double>(state.iterations()) * burst * static_cast<double>(packetBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["p50_us"] = microseconds(0.5);
    state.counters["p99_us"] = microseconds(0.99);
    figures[packetBytes].*slot = bytes / std::chrono::duration<double>(elapsed).count();
}

asio::awaitable<void> enqueueBurst(std::shared_ptr<LowLatencyMediaSender> sender,
                                   std::vector<MediaPacket> packets, std::vector<Clock::time_point>* sent) {
    for (MediaPacket& packet : packets) {
        sent->push_back(Clock::now());
        co_await sender->enqueue(std::move(packet));
    }
    co_await sender->finish();
}

void BM_MediaSenderLoopback(benchmark::State& state) {
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t packetBytes = MediaPacket::headerByteCount + payloadBytes;
    static auto listener = [] {
        auto made = MediaListener::create(0, testing::hostParameters());
        made->start();
        made->readiness()->nextBlocking();
        return made;
    }();
    Receiver receiver(*listener->port(), packetBytes);
    std::shared_ptr<MediaConnection> host = *listener->connections()->nextBlocking();
    // A burst never overruns the queue, so nothing is dropped and every packet is measured.
    auto sender = LowLatencyMediaSender::create(host, burst);

    std::vector<Clock::time_point> sent;
    std::uint32_t sequence = 0;
    Clock::duration elapsed{};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MediaPacket> packets;
        for (int i = 0; i < burst; ++i)
            packets.push_back(accessUnit(sequence++, payloadBytes));
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        std::function<asio::awaitable<void>(std::stop_token)> body =
            std::bind(&enqueueBurst, sender, std::move(packets), &sent);
        // The producer is bound to the sender's context, as the host binds it.
        runtime::runBlocking<void>(std::move(body), std::chrono::seconds(30), sender->executor());
        receiver.waitForPackets(sequence);
        elapsed += Clock::now() - start;
    }
    report(state, sent, receiver.waitForPackets(sequence), packetBytes, elapsed,
           &Figures::layerBytesPerSecond);
    host->cancel();
}

using RawStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

asio::awaitable<void> writeBurst(RawStream* stream, const std::vector<Bytes>* encoded,
                                 std::vector<Clock::time_point>* sent) {
    for (const Bytes& bytes : *encoded) {
        sent->push_back(Clock::now());
        co_await boost::asio::async_write(*stream, boost::asio::buffer(bytes), asio::use_awaitable);
    }
}

// The same bytes written by hand with asio::ssl, one asynchronous write after the other on a thread of
// its own: what the layer adds on top shows as the difference.
void BM_RawSslLoopback(benchmark::State& state) {
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t packetBytes = MediaPacket::headerByteCount + payloadBytes;
    NetworkParameters server = testing::hostParameters();
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    Receiver receiver(acceptor.local_endpoint().port(), packetBytes);
    RawStream stream(io, server.tls->context());
    acceptor.accept(stream.lowest_layer());
    stream.lowest_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    stream.handshake(boost::asio::ssl::stream_base::server);
    auto work = boost::asio::make_work_guard(io);
    std::thread writer([&io] {
        pthread_setname_np(pthread_self(), "bench-writer");
        io.run();
    });

    std::vector<Bytes> encoded;
    std::vector<Clock::time_point> sent;
    std::size_t packets = 0;
    Clock::duration elapsed{};
    for (auto _ : state) {
        state.PauseTiming();
        encoded.clear();
        for (int i = 0; i < burst; ++i)
            encoded.push_back(accessUnit(static_cast<std::uint32_t>(packets + i), payloadBytes).encode());
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        asio::co_spawn(io, writeBurst(&stream, &encoded, &sent), asio::use_future).get();
        packets += burst;
        receiver.waitForPackets(packets);
        elapsed += Clock::now() - start;
    }
    work.reset();
    writer.join();
    report(state, sent, receiver.waitForPackets(packets), packetBytes, elapsed, &Figures::rawBytesPerSecond);
}

BENCHMARK(BM_MediaSenderLoopback)->Arg(50'000)->Arg(500'000)->UseRealTime();
BENCHMARK(BM_RawSslLoopback)->Arg(50'000)->Arg(500'000)->UseRealTime();

} // namespace
} // namespace orvant

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [packetBytes, figure] : orvant::figures) {
        if (figure.layerBytesPerSecond > 0 && figure.rawBytesPerSecond > 0)
            std::printf("packets of %zu bytes: layer %.0f MB/s, raw %.0f MB/s, layer/raw %.2f\n", packetBytes,
                        figure.layerBytesPerSecond / 1e6, figure.rawBytesPerSecond / 1e6,
                        figure.layerBytesPerSecond / figure.rawBytesPerSecond);
    }
    return 0;
}
