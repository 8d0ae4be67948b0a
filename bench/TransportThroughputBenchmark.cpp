// Loopback throughput of the media channel: access-unit-sized packets through MediaConnection and
// LowLatencyMediaSender, next to a plain asio::ssl write loop of the same bytes to the same kind of
// receiver. Reports bytes per second and per-packet latency (enqueue or write to last byte received),
// and at the end the layer's throughput as a share of the raw loop's.

#include "platform/network/Connection.h"
#include "platform/runtime/RunBlocking.h"
#include "transport/LowLatencyMediaSender.h"
#include "transport/MediaListener.h"
#include "transport/OVTLSParameters.h"
#include "transport/tests/TestHostIdentity.h"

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
constexpr int burst = 8;

// Reads everything and notes when each packet's last byte arrived. The reads share the record, so a
// read that completes after the receiver is gone touches nothing freed.
class Receiver {
public:
    Receiver(std::shared_ptr<Connection> connection, std::size_t packetBytes)
        : connection_(std::move(connection))
        , record_(std::make_shared<Record>()) {
        record_->packetBytes = packetBytes;
        readMore(connection_, record_);
    }
    ~Receiver() { connection_->cancel(); }

    std::vector<Clock::time_point> waitForPackets(std::size_t count) {
        std::unique_lock lock(record_->mutex);
        record_->changed.wait(lock, [&] { return record_->arrivals.size() >= count || record_->ended; });
        return record_->arrivals;
    }

private:
    struct Record {
        std::size_t packetBytes = 1;
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t received = 0;
        std::vector<Clock::time_point> arrivals;
        bool ended = false;
    };

    static void readMore(std::shared_ptr<Connection> connection, std::shared_ptr<Record> record) {
        connection->receive(
            1, 1 << 20,
            [connection, record](Connection::Bytes data, bool complete, std::optional<NetworkError> error) {
                Clock::time_point now = Clock::now();
                {
                    std::lock_guard lock(record->mutex);
                    std::uint64_t before = record->received;
                    record->received += data.size();
                    for (std::uint64_t packet = before / record->packetBytes;
                         packet < record->received / record->packetBytes; ++packet)
                        record->arrivals.push_back(now);
                    record->ended = complete || error.has_value();
                }
                record->changed.notify_all();
                if (!complete && !error)
                    readMore(connection, record);
            });
    }

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<Record> record_;
};

std::shared_ptr<Connection> connectViewer(std::uint16_t port) {
    auto connection =
        Connection::create(runtime::sharedContext(), "127.0.0.1", port, testing::viewerParameters());
    connection->start();
    return connection;
}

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
    Receiver receiver(connectViewer(*listener->port()), packetBytes);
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
        runtime::runBlocking<void>(std::move(body));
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
    Receiver receiver(connectViewer(acceptor.local_endpoint().port()), packetBytes);
    RawStream stream(io, server.tls->context());
    acceptor.accept(stream.lowest_layer());
    stream.lowest_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    stream.handshake(boost::asio::ssl::stream_base::server);
    auto work = boost::asio::make_work_guard(io);
    std::thread writer([&io] { io.run(); });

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
