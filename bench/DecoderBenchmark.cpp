// Per-frame decode time (submission to NV12 output, p50 and p99) of the H.264 decoder on the host
// encoder's own stream at 1080p and 2160p, and the same stream through the ffmpeg command line's
// H.264 decoder, with its default frame threads and with slice threads as ours.
//
//   DecoderBenchmark --benchmark_filter=1920x1080
#include "BenchmarkPercentiles.h"
#include "platform/codec/LibavcodecDecoderBackend.h"
#include "platform/codec/X264EncoderBackend.h"
#include "platform/system/ChildProcess.h"
#include "video/H264Decoder.h"
#include "video/H264Encoder.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace orvant {
namespace {

// Measures H264Decoder in process and the ffmpeg command line on one synthetic stream, at two
// picture sizes. streamFor draws and encodes the frames on the first request for a size and keeps
// the result, so the encoding stays outside the timed loops. decodeStream feeds the access units
// one by one to the decoder and collects the latency reported with each frame. ffmpegReference
// pipes the same units, rewritten as an Annex B byte stream, into a child process and reads the
// times that process prints. The registrations run during static initialisation, before main
// starts.
constexpr int streamFrames = 120;
// Shared by annexBOf, the iteration count and the per-frame division, so both sides work through
// the same amount: 120 frames times 4 is 480. Changing it in one place only would make the figures
// incomparable.
constexpr int fileRepeats = 4;

// A desktop with a text column that scrolls and a video-like window with changing noise.
PixelBuffer desktopFrame(int width, int height, int index) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Seeded from the frame index alone, so each run draws the same pictures while the noise
    // differs between frames.
    std::uint32_t noise = 2'166'136'261u + static_cast<std::uint32_t>(index);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // Moves the stroke pattern up four rows per frame: what frame 0 has at row 40, frame 1
            // has at row 36.
            const int line = y + index * 4;
            std::uint8_t value = (line % 20 < 13 && (x * 5 + line) % 9 < 3) ? 20 : 235;
            if (x > width / 2 && y > height / 3) {
                noise = noise * 1'664'525u + 1'013'904'223u;
                // The shift keeps the top four bits of the generator, adding 0 to 15 to a pattern
                // that also moves with the index; the cast wraps the sum at 256.
                value = static_cast<std::uint8_t>(((x + index * 3) ^ (y * 2)) + (noise >> 28));
            }
            pixel[0] = value;
            pixel[1] = static_cast<std::uint8_t>(value ^ (x & 31));
            pixel[2] = static_cast<std::uint8_t>(value + (y & 15));
            pixel[3] = 255;
        }
    }
    return PixelBuffer::bgra(width, height, std::move(pixels));
}

struct Stream {
    H264CodecConfiguration configuration;
    std::vector<EncodedAccessUnit> units;
    std::string annexB; // the stream `fileRepeats` times, piped into the ffmpeg command line
};

void appendAnnexB(Bytes& out, const Bytes& nal) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
}

std::string annexBOf(const Stream& stream) {
    Bytes once;
    for (const EncodedAccessUnit& unit : stream.units) {
        // The units do not carry the parameter sets here; they come from the configuration and are
        // written before each key frame, where a decoder reading the raw stream needs them.
        if (unit.isKeyFrame) {
            appendAnnexB(once, stream.configuration.sequenceParameterSet);
            appendAnnexB(once, stream.configuration.pictureParameterSet);
        }
        for (std::size_t offset = 0; offset + 4 <= unit.bytes.size();) {
            // Each NAL unit follows a four-byte big-endian length, which the start code replaces.
            // Bytes 00 00 01 2C give 300, so the next length stands 304 bytes further on.
            const std::size_t length = std::size_t{unit.bytes[offset]} << 24 |
                                       std::size_t{unit.bytes[offset + 1]} << 16 |
                                       std::size_t{unit.bytes[offset + 2]} << 8 | unit.bytes[offset + 3];
            const auto begin = unit.bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4);
            appendAnnexB(once, Bytes(begin, begin + static_cast<std::ptrdiff_t>(length)));
            offset += 4 + length;
        }
    }
    std::string repeated;
    for (int i = 0; i < fileRepeats; ++i) {
        repeated.append(once.begin(), once.end());
    }
    return repeated;
}

// Encoded once per size by the host's encoder with its default settings.
const Stream& streamFor(int width, int height) {
    static std::mutex lock;
    static std::map<std::pair<int, int>, Stream> streams;
    // Held during the encoding too, so a second caller waits for the stream instead of encoding it
    // again. The returned reference stays valid because a map does not move its elements on later
    // insertions.
    std::lock_guard guard(lock);
    auto found = streams.find({width, height});
    if (found != streams.end()) {
        return found->second;
    }
    Stream stream;
    H264Encoder encoder(
        width, height, 60, 20'000'000, std::nullopt,
        [&stream](EncoderOutput output) {
            if (auto* unit = std::get_if<EncodedAccessUnit>(&output)) {
                stream.units.push_back(std::move(*unit));
            }
        },
        std::make_shared<X264EncoderBackend>());
    for (int i = 0; i < streamFrames; ++i) {
        encoder.encode(desktopFrame(width, height, i), MediaTime::make(i, 60), false, true, std::nullopt);
    }
    // The callback fills the local stream by reference, so the encoder is ended before the units
    // are read and moved into the map.
    encoder.invalidate();
    // Throws if no unit came out or the first has no configuration. It must be set before
    // annexBOf, which copies the parameter sets from it.
    stream.configuration = stream.units.at(0).codecConfiguration.value();
    stream.annexB = annexBOf(stream);
    return streams.emplace(std::pair{width, height}, std::move(stream)).first->second;
}

void decodeStream(benchmark::State& state, int width, int height) {
    const Stream& stream = streamFor(width, height);
    std::vector<double> latencies;
    bool failed = false;
    H264Decoder decoder(
        stream.configuration, H264DecoderAccelerationPolicy::softwareOnly,
        [&](DecoderOutput output) {
            if (const auto* frame = std::get_if<DecodedVideoFrame>(&output)) {
                latencies.push_back(frame->decodeLatencyMilliseconds);
            } else {
                failed = true;
            }
        },
        std::make_shared<LibavcodecDecoderBackend>());
    std::size_t index = 0;
    for (auto _ : state) {
        // The index wraps, so the 480 registered iterations pass through a stream of 120 units
        // four times with the same decoder.
        decoder.decode(stream.units[index++ % stream.units.size()]);
        decoder.complete();
    }
    // A single output that is not a frame marks the whole run as failed.
    if (failed) {
        state.SkipWithError("a frame failed to decode");
    }
    reportPercentiles(state, latencies);
}

// ffmpeg's own transcode time (-benchmark rtime) over the stream fed on its standard input, per frame;
// start-up is left out.
void ffmpegReference(benchmark::State& state, int width, int height, std::vector<std::string> threading) {
    const Stream& stream = streamFor(width, height);
    std::vector<std::string> arguments{"-hide_banner", "-nostats", "-benchmark"};
    arguments.insert(arguments.end(), threading.begin(), threading.end());
    // ffmpeg applies options to the file named after them, so the threading choice has to stand
    // before -i to reach the decoder. The null output discards the pictures.
    arguments.insert(arguments.end(), {"-c:v", "h264", "-f", "h264", "-i", "pipe:0", "-f", "null", "-"});
    system::ChildProcessLaunch launch{"/usr/bin/ffmpeg", arguments};
    launch.pipeStandardInput = true;
    launch.captureOutput = true;
    for (auto _ : state) {
        system::ChildProcessOutput output;
        try {
            output = system::runChildProcess(launch, stream.annexB);
        } catch (const std::exception&) {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        double user = 0;
        double system = 0;
        double real = 0;
        const auto bench = output.standardError.find("bench: utime=");
        if (bench == std::string::npos ||
            std::sscanf(output.standardError.c_str() + bench, "bench: utime=%lfs stime=%lfs rtime=%lfs",
                        &user, &system, &real) != 3) {
            state.SkipWithError("ffmpeg reported no benchmark line");
            return;
        }
        // With 120 units this is 480 frames: an rtime of 0.96 s gives 2 ms per frame, and utime
        // 2.3 s plus stime 0.1 s gives 5 ms of CPU time.
        const double frames = static_cast<double>(stream.units.size()) * fileRepeats;
        state.counters["mean_ms_per_frame"] = real * 1000 / frames;
        state.counters["cpu_ms_per_frame"] = (user + system) * 1000 / frames;
    }
}

const bool registered = [] {
    const std::pair<int, int> sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& [width, height] : sizes) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        benchmark::RegisterBenchmark(("Decode/" + size).c_str(), decodeStream, width, height)
            ->Iterations(streamFrames * fileRepeats)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        // One iteration is enough, as a single process run already covers every repeat; the empty
        // list leaves ffmpeg its default threading.
        benchmark::RegisterBenchmark(("Ffmpeg/" + size + "/frame-threads").c_str(), ffmpegReference, width,
                                     height, std::vector<std::string>{})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("Ffmpeg/" + size + "/slice-threads").c_str(), ffmpegReference, width, height,
            std::vector<std::string>{"-threads", std::to_string(LibavcodecSettings{}.threads), "-thread_type",
                                     "slice"})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
} // namespace orvant

BENCHMARK_MAIN();
