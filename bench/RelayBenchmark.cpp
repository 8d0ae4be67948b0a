// One relayed browser session of 1080p30 video and audio, sealed end to end, through the relay client
// and the relay stand-in on loopback, with the host's link throttled to a few Mbit/s: what the browser
// gets (pictures per second, key frames, audio, delay), how deep the socket's send queue runs, and whether
// the link ever retires.
//
//   RelayBenchmark [--seconds 10] [--link-mbps 5] [--video-mbps 6]
//
// The session layer is not built yet, so the frames are the browser protocol's plain frames around real
// access units (an x264 stream of a scrolling desktop, coded once up front and played in a loop) and PCM
// audio chunks, each sealed with the host's end-to-end encryption and handed to the relay client's fast
// send with its metadata, as the session layer will. The browser is a plain WebSocket client of the
// relay; it reads each sealed frame's counter, which the host numbered in send order.
#include "platform/codec/X264EncoderBackend.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/RendezvousClient.h"
#include "rendezvous/testing/RelayStandInProcess.h"
#include "security/E2EESessionManager.h"
#include "video/H264Encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <boost/asio.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace orvant {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Steady = std::chrono::steady_clock;
using nlohmann::json;

// The defaults overload the link on purpose: 6 Mbit/s of video plus about 1.54 Mbit/s of audio are
// offered to a 5 Mbit/s link, so a queue must build up somewhere. A megabit is 1,000,000 bits
// here.
struct Options {
    double seconds = 10;
    double linkMbps = 5;
    double videoMbps = 6;
};

// ---- the throttled link: a TCP proxy whose host-to-relay direction carries at most the link's rate ----

class ThrottledLink {
public:
    // The rate is kept in bytes: 5 Mbit/s becomes 625,000 bytes per second. The proxy is already
    // accepting on its own thread when the constructor returns, so port() can be used at once.
    ThrottledLink(std::uint16_t upstreamPort, double bitsPerSecond)
        : acceptor_(io_)
        , upstream_(asio::ip::make_address("127.0.0.1"), upstreamPort)
        , bytesPerSecond_(bitsPerSecond / 8) {
        // Opened by hand rather than through the acceptor's one-step constructor, because the
        // buffer size has to be set before listening for accepted connections to take it over.
        acceptor_.open(tcp::v4());
        // Small buffers, so that a full link pushes back on the host within a fraction of a second
        // instead of after megabytes of kernel buffer.
        acceptor_.set_option(asio::socket_base::receive_buffer_size(64 * 1024));
        // Port 0 lets the system pick a free port, which port() reads back.
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        // The first accept must be pending before the thread starts: io_.run() returns as soon as
        // it has no work.
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stopping makes run() return without waiting for open connections. The join comes before the
    // members go, so no handler can run on a half-destroyed object.
    ~ThrottledLink() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    // One proxied connection. The pending handlers hold the shared pointers that keep it alive, so
    // it is freed once both directions have stopped starting new operations. Each direction has
    // its own buffer and at most one operation under way.
    struct Pair {
        explicit Pair(asio::io_context& io)
            : host(io)
            , relay(io)
            , timer(io) {}
        tcp::socket host;
        tcp::socket relay;
        asio::steady_timer timer;
        // The size of this buffer is also the cap on the tokens in sendUp(). A read can therefore
        // never need more tokens than may be saved up; with a smaller cap a full read would wait
        // forever.
        std::array<std::uint8_t, 16 * 1024> up{};
        std::array<std::uint8_t, 64 * 1024> down{};
        double tokens = 0;
        Steady::time_point refilled = Steady::now();
    };

    // Makes the Pair first, since the accept needs a socket to fill. Each success queues the next
    // accept without waiting for the relay side to connect; an accept error ends the chain.
    void accept() {
        auto pair = std::make_shared<Pair>(io_);
        acceptor_.async_accept(pair->host, [this, pair](boost::system::error_code error) {
            if (error)
                return;
            // Opened explicitly so that the send buffer is limited before the connection is made.
            // Otherwise the kernel could hold a large backlog on this side and hide the
            // throttling.
            pair->relay.open(tcp::v4());
            pair->relay.set_option(asio::socket_base::send_buffer_size(64 * 1024));
            pair->relay.async_connect(upstream_, [this, pair](boost::system::error_code connectError) {
                if (connectError)
                    return;
                // Without Nagle's algorithm small messages go out at once, so the measured delay
                // comes from the link's rate and not from batching.
                pair->host.set_option(tcp::no_delay(true));
                pair->relay.set_option(tcp::no_delay(true));
                readUp(pair);
                readDown(pair);
            });
            accept();
        });
    }

    // The next read starts only when sendUp() has written the last one. While it waits for tokens
    // nothing is read, the receive buffer fills, and TCP pushes back on the host.
    void readUp(std::shared_ptr<Pair> pair) {
        pair->host.async_read_some(asio::buffer(pair->up), [this, pair](boost::system::error_code error, std::size_t n) {
            if (error)
                return close(pair);
            sendUp(pair, n);
        });
    }

    // Waits for the tokens of `n` bytes, then forwards them.
    void sendUp(std::shared_ptr<Pair> pair, std::size_t n) {
        // A token bucket: one token is one byte, earned by elapsed time and capped at 16,384. At
        // 625,000 bytes per second a full read that finds the bucket empty waits about 26 ms.
        const auto now = Steady::now();
        pair->tokens = std::min(pair->tokens + std::chrono::duration<double>(now - pair->refilled).count() * bytesPerSecond_,
                                static_cast<double>(pair->up.size()));
        pair->refilled = now;
        if (pair->tokens < static_cast<double>(n)) {
            const double wait = (static_cast<double>(n) - pair->tokens) / bytesPerSecond_;
            pair->timer.expires_after(std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(wait)));
            // The wait ends in a fresh call that counts the tokens again, so a timer that fires
            // slightly early only leads to another short wait. The bytes stay in `up` meanwhile.
            pair->timer.async_wait([this, pair, n](boost::system::error_code) { sendUp(pair, n); });
            return;
        }
        pair->tokens -= static_cast<double>(n);
        // async_write finishes only when all `n` bytes are out or an error occurs. The buffer must
        // stay untouched until then, which is why the next read is started in the handler.
        asio::async_write(pair->relay, asio::buffer(pair->up.data(), n),
                          [this, pair](boost::system::error_code error, std::size_t) {
                              if (error)
                                  return close(pair);
                              readUp(pair);
                          });
    }

    // Relay to host, with no tokens taken. Reads and writes take turns on the one buffer, as in
    // the other direction.
    void readDown(std::shared_ptr<Pair> pair) {
        pair->relay.async_read_some(asio::buffer(pair->down), [this, pair](boost::system::error_code error, std::size_t n) {
            if (error)
                return close(pair);
            asio::async_write(pair->host, asio::buffer(pair->down.data(), n),
                              [this, pair](boost::system::error_code writeError, std::size_t) {
                                  if (writeError)
                                      return close(pair);
                                  readDown(pair);
                              });
        });
    }

    // Closing both sockets makes the other direction's pending operation fail too, so both chains
    // end. It may run twice for one pair, hence the ignored errors. A running timer is left alone:
    // its write then fails on the closed socket.
    static void close(const std::shared_ptr<Pair>& pair) {
        boost::system::error_code ignored;
        pair->host.close(ignored);
        pair->relay.close(ignored);
    }

    // Declared first because the acceptor is built from it and must be destroyed before it. Once
    // the thread runs, the handlers and each Pair's state are used on that thread alone, so they
    // need no lock.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    tcp::endpoint upstream_;
    double bytesPerSecond_;
    std::thread thread_;
};

// ---- the stream: real access units, coded once ----

struct CodedFrame {
    // Only the size and the key flag are kept. run() fills frames of these sizes with random
    // bytes, so the coded pictures themselves never travel.
    std::size_t bytes;
    bool isKey;
};

// Two seconds (one key-frame interval) of a desktop with text scrolling and a moving window, at the rate
// asked for: the second interval the encoder codes, once its rate control has settled (the very first
// key frame of a session is several times larger).
std::vector<CodedFrame> codeOneInterval(double videoMbps) {
    constexpr int width = 1920, height = 1080, fps = 30;
    std::vector<CodedFrame> frames;
    std::mutex lock;
    H264Encoder encoder(
        width, height, fps, static_cast<std::int64_t>(videoMbps * 1e6), std::nullopt,
        [&](EncoderOutput output) {
            if (const auto* unit = std::get_if<EncodedAccessUnit>(&output)) {
                std::lock_guard guard(lock);
                frames.push_back({unit->bytes.size(), unit->isKeyFrame});
            }
        },
        std::make_shared<X264EncoderBackend>());
    // Two intervals are coded and the first is dropped below: with 60 frames per interval, 120
    // pictures go in and the last 60 frames remain.
    const int count = 2 * static_cast<int>(H264Encoder::keyFrameInterval(fps, std::nullopt));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int index = 0; index < count; ++index) {
        for (int y = 0; y < height; ++y) {
            // Each picture shifts the pattern up by 3 rows, which is 90 rows per second at 30
            // pictures per second.
            const int row = y + index * 3;
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                // Text-like strokes: 12 of every 18 rows are inked, on 3 of every 11 columns,
                // slanted from row to row, with a 40-pixel gap after every 360 columns.
                const bool stroke = (row % 18 < 12) && ((x * 7 + row * 3) % 11 < 3) && (x % 400 < 360);
                // The window moves right by 12 pixels per picture and may run off the right edge.
                // Strokes are drawn over it, as the next line tests them first.
                const bool window = x > 200 + index * 12 && x < 900 + index * 12 && y > 300 && y < 800;
                std::uint8_t value = stroke ? 30 : (window ? static_cast<std::uint8_t>(90 + (x ^ y) % 60) : 235);
                pixel[0] = value;
                // The darkest value is 30 and at most 15 is taken off, so the subtraction never
                // wraps below zero.
                pixel[1] = static_cast<std::uint8_t>(value - (x & 15));
                pixel[2] = static_cast<std::uint8_t>(value - (y & 7));
                pixel[3] = 255;
            }
        }
        encoder.encode(PixelBuffer::bgra(width, height, pixels), MediaTime::make(index, fps), index == 0, true,
                       std::nullopt);
    }
    // The lines below use `frames` without the lock, so they rely on no further output arriving
    // after this call.
    encoder.invalidate();
    // run() reports the first remaining frame as the key frame, so the halfway point has to fall
    // on an interval boundary.
    frames.erase(frames.begin(), frames.begin() + static_cast<long>(frames.size() / 2));
    return frames;
}

// ---- what the browser receives ----

struct Sent {
    // A further value, 'c', marks the codec configuration. It is recorded because it uses up a
    // counter, but it is not reported.
    char kind; // 'v' video, 'k' key frame, 'a' audio
    Steady::time_point at;
};

struct Arrival {
    Steady::time_point at;
    std::size_t bytes;
};

// Receives on the socket session's callbacks while run() waits and reads from its own thread;
// lock_ guards the ready flag and the arrivals they share.
class Browser {
public:
    // run() passes the relay's own port here, not the throttled link's, so only the host's side of
    // the path is slowed.
    Browser(std::shared_ptr<WebSocketClientSession> sockets, std::uint16_t port, const std::string& deviceID)
        : task_(sockets->makeTask({"127.0.0.1", port, "/ws"})) {
        task_->resume();
        task_->send(json{{"type", "connect"}, {"target_device_id", deviceID}, {"edition", "ru"}}.dump(), [](auto) {});
        listen();
    }
    ~Browser() { task_->cancel(1000); }

    // The flag is tested before waiting, so a session that became ready earlier is not missed.
    // Returns false when the time runs out.
    bool waitForSession(std::chrono::seconds guard) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, guard, [this] { return ready_; });
    }
    // Hands out a copy, so the caller can work through it while late frames are still being added.
    std::map<std::uint64_t, Arrival> arrivals() {
        std::lock_guard guard(lock_);
        return arrivals_;
    }

private:
    // Each receive delivers one message and the handler asks for the next. An error ends the
    // chain, and nothing more is recorded.
    void listen() {
        task_->receive([this](std::variant<WebSocketTaskMessage, WebSocketTaskError> result) {
            auto* message = std::get_if<WebSocketTaskMessage>(&result);
            if (!message)
                return;
            // Taken before the lock and the parsing, so that neither adds to the measured delay.
            const auto now = Steady::now();
            {
                std::lock_guard guard(lock_);
                if (auto* text = std::get_if<std::string>(message)) {
                    if (json::parse(*text, nullptr, false).value("type", "") == "session_ready")
                        ready_ = true;
                } else if (auto* data = std::get_if<Bytes>(message); data && data->size() >= 13 && (*data)[0] == 0x0A) {
                    // The counter is the eight bytes at offsets 5 to 12, most significant first,
                    // hence the minimum size of 13. Bytes ending in 01 02 after zeros give 258.
                    std::uint64_t counter = 0;
                    for (int index = 5; index < 13; ++index)
                        counter = (counter << 8) | (*data)[index];
                    // emplace keeps the first arrival if a counter shows up twice.
                    arrivals_.emplace(counter, Arrival{now, data->size()});
                }
            }
            changed_.notify_all();
            listen();
        });
    }

    std::shared_ptr<WebSocketTask> task_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ready_ = false;
    std::map<std::uint64_t, Arrival> arrivals_;
};

// Takes a copy because it sorts. Of 300 values, 0.95 picks index 285; 1.0 would pick index 300 and
// is held at 299, the maximum. An empty list gives 0.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// Random content cannot be compressed on the way, so the size offered is the size carried. `size`
// must be at least 1, since the tag overwrites the first byte.
Bytes frame(std::uint8_t tag, std::size_t size, std::mt19937& random) {
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    bytes[0] = tag;
    return bytes;
}

// Returns 0 when the link held, 1 when no session came about and 2 when a session ended during the
// run, so a script can tell them apart.
int run(const Options& options) {
    std::printf("coding %s Mbit/s 1080p30 video...\n", std::to_string(options.videoMbps).c_str());
    const auto interval = codeOneInterval(options.videoMbps);
    double intervalBytes = 0;
    for (const auto& coded : interval)
        intervalBytes += static_cast<double>(coded.bytes);
    std::printf("one key-frame interval: %zu frames, key frame %zu bytes, mean %.0f bytes, %.2f Mbit/s\n",
                interval.size(), interval.front().bytes, intervalBytes / interval.size(),
                intervalBytes * 8 / (static_cast<double>(interval.size()) / 30) / 1e6);

    auto relay = testing::RelayStandInProcess::start({{"nodes", json::array({json::object()})}});
    ThrottledLink link(relay->nodes()[0].port, options.linkMbps * 1e6);
    WebSocketClientSettings settings;
    // The proxy forwards the TLS bytes unchanged, so the host's handshake is with the relay itself
    // and needs the relay's certificate authority.
    settings.additionalTrustAnchorsPEM = relay->certificateAuthority();
    auto sockets = makeWebSocketClientSession(settings);

    // The process ID keeps the key folders of simultaneous runs apart.
    const auto keyFolder = std::filesystem::temp_directory_path() / ("orvant-relay-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(keyFolder);
    HostIdentityManager identity("relay-bench", keyFolder);
    RendezvousClient::Environment environment;
    environment.sockets = sockets;
    environment.clock = &runtime::Clock::system();
    environment.nodes = {URL("wss://127.0.0.1:" + std::to_string(link.port()) + "/ws")};
    environment.identity = &identity;
    auto client = RendezvousClient::create(environment);

    std::promise<std::string> announced;
    // A promise can be set only once and a second set_value would throw, so only the first
    // incoming connect gets through.
    std::atomic<bool> announcedOnce = false;
    std::atomic<int> endsDuringRun = 0;
    RendezvousClient::Callbacks callbacks;
    callbacks.onIncomingConnect = [&](const std::string& sid, const std::string&) {
        if (!announcedOnce.exchange(true))
            announced.set_value(sid);
    };
    callbacks.onSessionEnd = [&](const std::string&) { ++endsDuringRun; };
    // Set before hosting starts, so that no early event is lost.
    client->setCallbacks(callbacks);
    client->startHost(DeviceID::current());
    // The browser asks for this device by its ID, so the host has to be registered before the
    // browser connects.
    if (!relay->waitFor(testing::RelayStandInProcess::match(0, "host", "out", {{"type", "registered"}}))) {
        std::fprintf(stderr, "the host did not register\n");
        return 1;
    }
    Browser browser(sockets, relay->nodes()[0].port, DeviceID::current().plainString());
    auto sessionFuture = announced.get_future();
    if (!browser.waitForSession(std::chrono::seconds(20)) ||
        sessionFuture.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "no relayed session\n");
        return 1;
    }
    const std::string session = sessionFuture.get();

    E2EESessionManager host;
    E2EESessionManager peer;
    // The peer only supplies a key and a nonce so that the host can seal. Nothing is decrypted in
    // this benchmark; the browser needs only the counter.
    host.completeKeyAgreement(peer.hostPublicKeyX963(), peer.hostNonce(), "relay-benchmark");

    std::mt19937 random(24);
    std::map<std::uint64_t, Sent> sent;
    std::vector<int> depths;
    // Has to keep step with the number sealFrame() gives each frame, because arrivals are matched
    // by it. Every frame must therefore be sealed through this lambda, in order.
    std::uint64_t counter = 0;
    auto send = [&](Bytes plain, WebSocketFrameInfo info, char kind) {
        Bytes sealed = host.sealFrame(plain);
        // Stamped after sealing and before the hand-off, so the delay includes the time in the
        // send queue but not the encryption.
        sent.emplace(counter++, Sent{kind, Steady::now()});
        client->sendRelayFastData(sealed, session, info);
    };
    // This frame takes counter 0, so the first video frame is number 1.
    const Bytes configuration = frame(0x01, 60, random);
    send(configuration, {WebSocketFrameInfo::codecConfigurationTag, false}, 'c');

    const auto start = Steady::now();
    const auto end = start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(options.seconds));
    const auto videoPeriod = std::chrono::microseconds(33'333);
    const auto audioPeriod = std::chrono::milliseconds(20);
    auto nextVideo = start, nextAudio = start, nextSample = start;
    std::size_t videoIndex = 0;
    const int endsAtStart = endsDuringRun.load();
    while (Steady::now() < end) {
        const auto now = Steady::now();
        if (now >= nextVideo) {
            const CodedFrame& coded = interval[videoIndex++ % interval.size()];
            send(frame(0x02, coded.bytes + 14, random), {WebSocketFrameInfo::accessUnitTag, coded.isKey},
                 coded.isKey ? 'k' : 'v');
            // Advances from the schedule and not from the current time, so a late pass does not
            // lower the rate: the following passes send the overdue frames without sleeping.
            nextVideo += videoPeriod;
        }
        if (now >= nextAudio) {
            // 16 + 3,840 = 3,856 bytes, 50 times a second, make the 1.54 Mbit/s printed in the
            // report.
            send(frame(0x03, 16 + 960 * 2 * 2, random), {WebSocketFrameInfo::audioTag, false}, 'a');
            nextAudio += audioPeriod;
        }
        if (now >= nextSample) {
            depths.push_back(client->inFlightSends(session));
            nextSample += std::chrono::milliseconds(50);
        }
        std::this_thread::sleep_until(std::min({nextVideo, nextAudio, nextSample}));
    }
    // Read before the pause below, so a session that ends during it is not counted.
    const int retirements = endsDuringRun.load() - endsAtStart;
    // What is still on its way may arrive.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto arrivals = browser.arrivals();

    std::map<char, int> offered, delivered;
    std::vector<double> videoDelays;
    // Ten seconds give 13 slots. The spare ones take frames stamped just past the end, and the
    // bounds check below covers the rest.
    std::vector<int> perSecond(static_cast<std::size_t>(options.seconds) + 3, 0);
    for (const auto& [number, item] : sent) {
        ++offered[item.kind];
        auto arrival = arrivals.find(number);
        if (arrival == arrivals.end())
            continue;
        ++delivered[item.kind];
        if (item.kind == 'v' || item.kind == 'k') {
            // Both times come from the same steady clock in one process, so the difference is a
            // true one-way delay.
            videoDelays.push_back(std::chrono::duration<double, std::milli>(arrival->second.at - item.at).count());
            // Frames are grouped by when they were sent, not when they arrived: a low second means
            // frames offered in it were lost, not merely late.
            auto second = static_cast<std::size_t>(std::chrono::duration<double>(item.at - start).count());
            if (second < perSecond.size())
                ++perSecond[second];
        }
    }
    double bytesWhileSending = 0;
    // Counts everything sealed that came in before the end, audio included; the backlog that
    // drains during the pause is left out.
    for (const auto& [number, arrival] : arrivals)
        if (arrival.at < end)
            bytesWhileSending += static_cast<double>(arrival.bytes);
    std::vector<double> fullSeconds(perSecond.begin(), perSecond.begin() + static_cast<long>(options.seconds));
    std::vector<double> depthValues(depths.begin(), depths.end());

    std::printf("\nrelayed session, %.0f s, link %.1f Mbit/s, offered video %.1f Mbit/s + PCM audio 1.54 Mbit/s, sealed\n",
                options.seconds, options.linkMbps, options.videoMbps);
    std::printf("video frames delivered: %d of %d (%.1f fps), key frames %d of %d\n", delivered['v'] + delivered['k'],
                offered['v'] + offered['k'], (delivered['v'] + delivered['k']) / options.seconds, delivered['k'],
                offered['k']);
    std::printf("delivered fps per second of sending: min %.0f, median %.0f, max %.0f\n",
                *std::min_element(fullSeconds.begin(), fullSeconds.end()), percentile(fullSeconds, 0.5),
                *std::max_element(fullSeconds.begin(), fullSeconds.end()));
    std::printf("audio chunks delivered: %d of %d\n", delivered['a'], offered['a']);
    std::printf("video delay send->browser: p50 %.0f ms, p95 %.0f ms, max %.0f ms\n", percentile(videoDelays, 0.5),
                percentile(videoDelays, 0.95), percentile(videoDelays, 1.0));
    std::printf("browser received %.2f Mbit/s while the host was sending\n", bytesWhileSending * 8 / options.seconds / 1e6);
    std::printf("send queue depth (messages queued or in flight, every 50 ms): p50 %.0f, p95 %.0f, max %.0f\n",
                percentile(depthValues, 0.5), percentile(depthValues, 0.95), percentile(depthValues, 1.0));
    std::printf("link retired during the run: %s\n", retirements == 0 ? "never" : "YES (see the log for the reason)");

    // The callbacks hold references to locals of this function, so the client is disconnected
    // while those still exist.
    client->disconnect();
    std::filesystem::remove_all(keyFolder);
    return retirements == 0 ? 0 : 2;
}

} // namespace
} // namespace orvant

// Reads name and value pairs. An unknown name is skipped together with its value, and a last name
// without a value is ignored, so the defaults stay.
int main(int argc, char** argv) {
    orvant::Options options;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        const double value = std::atof(argv[index + 1]);
        if (name == "--seconds")
            options.seconds = value;
        else if (name == "--link-mbps")
            options.linkMbps = value;
        else if (name == "--video-mbps")
            options.videoMbps = value;
    }
    return orvant::run(options);
}
