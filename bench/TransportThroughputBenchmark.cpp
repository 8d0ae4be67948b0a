// Loopback throughput of the media channel: access-unit-sized packets through MediaConnection and
// LowLatencyMediaSender, next to a plain asio::ssl write loop of the same packets to the same kind of
// receiver. Every iteration sends one burst each way, so the two meet the same moment of a shared machine.
// Both sides are handed packets they own and encode them while timed, as they write them; a packet's
// latency runs from its hand-over (a burst is handed over at once) to its last byte received. Reported: the medians over the iterations of each side's throughput and of the layer's share
// of the raw loop's, and the p50 latency of each side.

#include "platform/runtime/RunBlocking.h"
#include "transport/LowLatencyMediaSender.h"
#include "transport/MediaListener.h"
#include "transport/OVTLSParameters.h"
#include "transport/testing/TestHostIdentity.h"
#include "RawTlsLoop.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace orvant {
namespace {

using bench::Clock;
using bench::median;
constexpr int burst = 8;

MediaPacket accessUnit(std::uint32_t sequence, std::size_t payloadBytes) {
    MediaPacketFlags flags = sequence % burst == 0 ? MediaPacketFlags::keyFrame : MediaPacketFlags();
    return MediaPacket(MediaPacketType::videoAccessUnit, flags, 1, sequence, sequence * 16'666, 16'666,
                       Bytes(payloadBytes, 0x5A));
}

std::vector<MediaPacket> makeBurst(std::uint32_t firstSequence, std::size_t payloadBytes) {
    std::vector<MediaPacket> packets;
    for (int i = 0; i < burst; ++i)
        packets.push_back(accessUnit(firstSequence + static_cast<std::uint32_t>(i), payloadBytes));
    return packets;
}

// What one side measured: per burst its seconds, per packet its latency in microseconds.
struct Side {
    std::vector<double> burstSeconds;
    std::vector<double> latencies;

    // The burst's packets left at `sent` and arrived as `arrivals` ends (the last `sent.size()`).
    void record(Clock::time_point start, const std::vector<Clock::time_point>& sent,
                const std::vector<Clock::time_point>& arrivals) {
        const std::size_t first = arrivals.size() - sent.size();
        for (std::size_t i = 0; i < sent.size(); ++i)
            latencies.push_back(std::chrono::duration<double, std::micro>(arrivals[first + i] - sent[i]).count());
        burstSeconds.push_back(std::chrono::duration<double>(arrivals.back() - start).count());
    }
};

// The enqueue loop of the host's media emitter: every packet moved in.
struct EnqueueBurst {
    std::shared_ptr<LowLatencyMediaSender> sender;
    std::shared_ptr<std::vector<MediaPacket>> packets;
    std::vector<Clock::time_point>* sent;

    asio::awaitable<void> operator()(std::stop_token) const {
        for (MediaPacket& packet : *packets) {
            sent->push_back(Clock::now());
            co_await sender->enqueue(std::move(packet));
        }
        co_await sender->finish();
    }
};

// The host's way: a media connection from the listener, its low-latency sender, the producer bound to the
// sender's context as the host binds it.
class LayerPath {
public:
    explicit LayerPath(std::size_t packetBytes)
        : listener_(MediaListener::create(0, testing::hostParameters())) {
        listener_->start();
        listener_->readiness()->nextBlocking();
        receiver_ = std::make_unique<bench::LoopbackTlsReceiver>(*listener_->port(), packetBytes);
        host_ = *listener_->connections()->nextBlocking();
        // A burst never overruns the queue, so nothing is dropped and every packet is measured.
        sender_ = LowLatencyMediaSender::create(host_, burst);
    }
    ~LayerPath() {
        host_->cancel();
        listener_->cancel();
    }

    void sendBurst(std::vector<MediaPacket> packets, Side& side) {
        std::vector<Clock::time_point> sent;
        const Clock::time_point start = Clock::now();
        std::function<asio::awaitable<void>(std::stop_token)> body =
            EnqueueBurst{sender_, std::make_shared<std::vector<MediaPacket>>(std::move(packets)), &sent};
        runtime::runBlocking<void>(std::move(body), std::chrono::seconds(30), sender_->executor());
        sent_ += burst;
        side.record(start, sent, receiver_->waitForUnits(sent_));
    }

private:
    std::shared_ptr<MediaListener> listener_;
    std::unique_ptr<bench::LoopbackTlsReceiver> receiver_;
    std::shared_ptr<MediaConnection> host_;
    std::shared_ptr<LowLatencyMediaSender> sender_;
    std::size_t sent_ = 0;
};

asio::awaitable<void> writeBurst(bench::RawStream* stream, std::vector<MediaPacket>* packets,
                                 std::vector<Clock::time_point>* sent) {
    // The whole burst is handed over at once, as the producer hands the layer every packet without waiting:
    // a packet's latency includes its wait behind the ones before it on both sides.
    for (std::size_t i = 0; i < packets->size(); ++i)
        sent->push_back(Clock::now());
    for (MediaPacket& packet : *packets) {
        // As the layer writes it: the header, then the payload, not joined.
        const Bytes header = packet.encodeHeader();
        const Bytes payload = std::move(packet).takePayload();
        const std::array<boost::asio::const_buffer, 2> buffers{boost::asio::buffer(header),
                                                               boost::asio::buffer(payload)};
        co_await boost::asio::async_write(*stream, buffers, asio::use_awaitable);
    }
}

// The same packets through the hand-written asio::ssl loop.
class RawPath {
public:
    explicit RawPath(std::size_t packetBytes) : writer_(packetBytes) {}

    void sendBurst(std::vector<MediaPacket> packets, Side& side) {
        std::vector<Clock::time_point> sent;
        const Clock::time_point start = Clock::now();
        const std::vector<Clock::time_point> arrivals =
            writer_.write(writeBurst(&writer_.stream(), &packets, &sent), burst);
        side.record(start, sent, arrivals);
    }

private:
    bench::RawTlsWriter writer_;
};

void BM_MediaSenderBesideRawSsl(benchmark::State& state) {
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t packetBytes = MediaPacket::headerByteCount + payloadBytes;
    LayerPath layerPath(packetBytes);
    RawPath rawPath(packetBytes);
    Side layer;
    Side raw;
    std::vector<double> ratios;
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MediaPacket> layerPackets = makeBurst(sequence, payloadBytes);
        std::vector<MediaPacket> rawPackets = makeBurst(sequence, payloadBytes);
        sequence += burst;
        state.ResumeTiming();
        layerPath.sendBurst(std::move(layerPackets), layer);
        rawPath.sendBurst(std::move(rawPackets), raw);
        ratios.push_back(raw.burstSeconds.back() / layer.burstSeconds.back());
    }
    const double burstBytes = static_cast<double>(burst * packetBytes);
    const auto rate = [burstBytes](const Side& side) {
        std::vector<double> rates;
        for (double seconds : side.burstSeconds)
            rates.push_back(burstBytes / seconds);
        return median(rates);
    };
    state.SetBytesProcessed(static_cast<std::int64_t>(2 * burstBytes * static_cast<double>(state.iterations())));
    state.counters["layer_MBps"] = rate(layer) / 1e6;
    state.counters["raw_MBps"] = rate(raw) / 1e6;
    state.counters["layer_per_raw"] = median(ratios);
    state.counters["layer_p50_us"] = median(layer.latencies);
    state.counters["raw_p50_us"] = median(raw.latencies);
    std::printf("packets of %zu bytes, %zu bursts of %d: layer %.0f MB/s, raw %.0f MB/s, layer/raw %.2f; "
                "p50 latency layer %.0f us, raw %.0f us, layer/raw %.2f (medians)\n",
                packetBytes, ratios.size(), burst, rate(layer) / 1e6, rate(raw) / 1e6, median(ratios),
                median(layer.latencies), median(raw.latencies), median(layer.latencies) / median(raw.latencies));
}

BENCHMARK(BM_MediaSenderBesideRawSsl)->Arg(50'000)->Iterations(200)->UseRealTime();
BENCHMARK(BM_MediaSenderBesideRawSsl)->Arg(500'000)->Iterations(40)->UseRealTime();

} // namespace
} // namespace orvant

BENCHMARK_MAIN();
