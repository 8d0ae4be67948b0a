// Per-frame latency and CPU time of BGRA-to-I420 conversion and of conversion plus encoding, for
// screen-like content at three sizes, for the default x264 settings and their neighbours, and the
// same frames through the ffmpeg command line as the reference a user would otherwise run.
//
//   EncoderBenchmark --benchmark_filter=1920x1080
#include "BenchmarkPercentiles.h"
#include "platform/codec/FrameConverter.h"
#include "platform/codec/X264EncoderBackend.h"
#include "video/H264Encoder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace orvant {
namespace {

// Times colour conversion alone, conversion with H.264 encoding, and an ffmpeg process encoding
// the same pictures, for each pairing of size and content. Every benchmark draws its frames before
// its timed loop and then cycles through them, so drawing costs stay out of the figures.
// Conversion is timed here with a steady clock, while encoding latencies arrive with the encoder's
// output. The rectangles from changedRegion must match what makeFrames draws, since the encoder is
// told of changes through them. main registers everything first and then lets the benchmark
// library choose and run.
enum class Content { staticDesktop, typing, scrolling, fullMotion };

// Length of the cycle the frames repeat in. changedRegion takes the frame number modulo this
// value, so it has to equal the number of pictures makeFrames returns.
constexpr int framesPerScenario = 8;

const char* contentName(Content content) {
    switch (content) {
    case Content::staticDesktop:
        return "static";
    case Content::typing:
        return "typing";
    case Content::scrolling:
        return "scrolling";
    case Content::fullMotion:
        return "motion";
    }
    return "";
}

// A desktop-like picture: flat panels with text-like strokes; each content kind changes it its way.
std::vector<PixelBuffer> makeFrames(int width, int height, Content content) {
    std::vector<PixelBuffer> frames;
    for (int index = 0; index < framesPerScenario; ++index) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                         4);
        // Six rows per frame, up to 42 in the last one; when the cycle restarts, the picture jumps
        // back to 0.
        const int scroll = content == Content::scrolling ? index * 6 : 0;
        for (int y = 0; y < height; ++y) {
            const int row = y + scroll;
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                // Text-like lines of 12 rows with 6 blank rows between them, broken by a 40-pixel
                // gap in every 400 columns. Using row instead of y makes the strokes scroll.
                const bool stroke = (row % 18 < 12) && ((x * 7 + row * 3) % 11 < 3) && (x % 400 < 360);
                std::uint8_t value = stroke ? 30 : static_cast<std::uint8_t>(x < width / 5 ? 210 : 245);
                if (content == Content::fullMotion) {
                    // Replaces panels and strokes alike. The index enters both terms, so the
                    // change spreads over the whole picture; the cast wraps at 256.
                    value = static_cast<std::uint8_t>((x * 3 + y * 5 + index * 23) ^ (x * y + index * 7));
                }
                // Covers rows 200 to 219 and twelve columns starting at 12 times the index:
                // columns 36 to 47 in frame 3. changedRegion repeats these numbers, so the two
                // must be changed together.
                if (content == Content::typing && y / 20 == 10 && x / 12 == index) {
                    value = 0; // one more glyph per frame
                }
                pixel[0] = value;
                // The subtraction wraps for the black glyph: value 0 at x = 37 gives 0 - 5, stored
                // as 251.
                pixel[1] = static_cast<std::uint8_t>(value - (x & 15));
                pixel[2] = static_cast<std::uint8_t>(value - (y & 7));
                pixel[3] = 255;
            }
        }
        frames.push_back(PixelBuffer::bgra(width, height, std::move(pixels)));
    }
    return frames;
}

// Adds user and system time, in seconds. With RUSAGE_CHILDREN it covers only children that have
// ended and been waited for, and it accumulates over the life of this process.
double processCpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void convertOnly(benchmark::State& state, int width, int height, Content content, int threads) {
    const auto frames = makeFrames(width, height, content);
    // The converter works at the picture size the encoder reports for this input, so the
    // conversion matches the one an encoding run needs.
    const auto size = H264Encoder::pictureSize(width, height);
    FrameConverter converter(size.width, size.height, threads);
    std::vector<double> latencies;
    std::size_t index = 0;
    for (auto _ : state) {
        // Each call is timed by itself because percentiles need single samples, which the
        // library's loop total cannot give.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(converter.convert(frames[index++ % frames.size()]));
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, latencies);
}

// What changed from one frame to the next, as capture names it: nothing for a static desktop, the new
// glyph while typing, the whole picture otherwise.
std::optional<std::vector<PixelRect>> changedRegion(Content content, std::int64_t frame) {
    switch (content) {
    // An empty list says that nothing changed; nullopt, returned below, makes no such claim and
    // stands for the whole picture.
    case Content::staticDesktop:
        return std::vector<PixelRect>{};
    case Content::typing:
        // Each frame shows one glyph: this frame's comes, the last frame's goes.
        return std::vector<PixelRect>{
            {static_cast<std::int32_t>(frame % framesPerScenario) * 12, 200, 12, 20},
            {static_cast<std::int32_t>((frame - 1) % framesPerScenario) * 12, 200, 12, 20}};
    case Content::scrolling:
    case Content::fullMotion:
        break;
    }
    return std::nullopt;
}

void convertAndEncode(benchmark::State& state, int width, int height, Content content,
                      X264Settings settings) {
    const auto frames = makeFrames(width, height, content);
    std::vector<double> latencies;
    std::size_t bytes = 0;
    H264Encoder encoder(
        width, height, 60, 20'000'000, std::nullopt,
        [&latencies, &bytes](EncoderOutput output) {
            if (const auto* unit = std::get_if<EncodedAccessUnit>(&output)) {
                // One sample per access unit, so the size of this list also serves as the frame
                // count for the bit rate.
                latencies.push_back(unit->encodeLatencyMilliseconds);
                bytes += unit->bytes.size();
            }
        },
        std::make_shared<X264EncoderBackend>(settings));
    std::int64_t frame = 0;
    for (auto _ : state) {
        // The pictures repeat but the timestamps keep rising. The first frame passes no region, as
        // there is no earlier picture it could differ from.
        encoder.encode(frames[static_cast<std::size_t>(frame) % frames.size()], MediaTime::make(frame, 60),
                       false, true, std::nullopt, frame == 0 ? std::nullopt : changedRegion(content, frame));
        ++frame;
    }
    // Comes before latencies and bytes are read, since the encoder's callback writes to both by
    // reference.
    encoder.invalidate();
    reportPercentiles(state, latencies);
    // The stream's rate had the frames come at 60 a second.
    if (!latencies.empty()) {
        // For example, 300 units totalling 12,500,000 bytes come to 20 Mbit/s. The check above
        // keeps an empty run from dividing by zero.
        state.counters["mbit_s_at_60"] =
            static_cast<double>(bytes) * 8 * 60 / static_cast<double>(latencies.size()) / 1e6;
    }
}

// The same frames piped through the ffmpeg command line; per-frame figures are means.
void ffmpegReference(benchmark::State& state, int width, int height, Content content,
                     const std::string& preset) {
    const auto frames = makeFrames(width, height, content);
    // Raw video has no header, so size, pixel format and rate must be spelled out. Rate and bit
    // rate repeat the 60 and 20'000'000 given to H264Encoder above.
    const std::string command = "ffmpeg -loglevel error -f rawvideo -pix_fmt bgra -s " +
                                std::to_string(width) + "x" + std::to_string(height) +
                                " -r 60 -i pipe: -c:v libx264 -preset " + preset +
                                " -tune zerolatency -b:v 20M -f null - > /dev/null";
    for (auto _ : state) {
        // A baseline is needed because the children's total still includes ffmpeg runs from
        // earlier iterations and benchmarks.
        const double cpuBefore = processCpuSeconds(RUSAGE_CHILDREN);
        // Taken before the process starts, so the mean includes ffmpeg's start-up, spread over 64
        // frames.
        const auto start = std::chrono::steady_clock::now();
        FILE* pipe = popen(command.c_str(), "w");
        if (pipe == nullptr) {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        constexpr int rounds = 8;
        for (int round = 0; round < rounds; ++round) {
            for (const PixelBuffer& frame : frames) {
                // Sends the picture as one block, which relies on rows without padding: the stride
                // must be four bytes times the width, or ffmpeg would read shifted rows.
                std::fwrite(frame.data(0), 1, frame.stride(0) * static_cast<std::size_t>(frame.height()),
                            pipe);
            }
        }
        // Closes ffmpeg's input and waits for it to finish. Both readings below depend on this:
        // the wall time must include the last frames, and the CPU time of a child counts only once
        // it has been waited for.
        pclose(pipe);
        const double count = rounds * static_cast<double>(frames.size());
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.counters["mean_ms_per_frame"] = wall / count;
        state.counters["cpu_ms_per_frame"] = (processCpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1000 / count;
    }
}

struct Resolution {
    int width;
    int height;
};

// x264's fast presets in order of effort.
const std::vector<std::string> presets{"ultrafast", "superfast", "veryfast", "faster"};

// The two presets nearest the given one in effort.
std::vector<std::string> neighbourPresets(const std::string& preset) {
    const auto found = std::find(presets.begin(), presets.end(), preset);
    // A preset missing from the list is treated as the first one; nothing is then filtered out
    // below, and three names come back instead of two.
    const auto index = static_cast<std::size_t>(found == presets.end() ? 0 : found - presets.begin());
    // Start of a window of three, kept inside the list. For "superfast" it starts at 0 and leaves
    // "ultrafast" and "veryfast"; for "faster" it is held at 1 and leaves "superfast" and
    // "veryfast". The list needs at least three entries, or the unsigned subtraction wraps.
    const std::size_t first = std::min(index == 0 ? 0 : index - 1, presets.size() - 3);
    std::vector<std::string> neighbours;
    for (std::size_t i = first; i < first + 3; ++i) {
        if (presets[i] != preset) {
            neighbours.push_back(presets[i]);
        }
    }
    return neighbours;
}

void registerAll() {
    const X264Settings defaults;
    const std::vector<Resolution> resolutions{{1280, 720}, {1920, 1080}, {3840, 2160}};
    const std::vector<Content> contents{Content::staticDesktop, Content::typing, Content::scrolling,
                                        Content::fullMotion};
    // Each variant departs from the defaults in one setting, either preset or thread count, so a
    // difference in the figures can be traced to that setting.
    std::vector<X264Settings> variants{defaults};
    for (const std::string& preset : neighbourPresets(defaults.preset)) {
        X264Settings variant = defaults;
        variant.preset = preset;
        variants.push_back(variant);
    }
    for (int threads : {defaults.threads - 2, defaults.threads + 2}) {
        X264Settings variant = defaults;
        variant.threads = threads;
        variants.push_back(variant);
    }
    for (const Resolution r : resolutions) {
        const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
        for (const Content content : contents) {
            const std::string scenario = size + "/" + contentName(content);
            // Registered once per scenario, outside the loop over variants, because they all share
            // the default conversion thread count. CPU time is taken for the whole process so that
            // worker threads count too.
            benchmark::RegisterBenchmark(("Convert/" + scenario).c_str(), convertOnly, r.width, r.height,
                                         content, defaults.conversionThreads)
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            for (const X264Settings& settings : variants) {
                const std::string name = "ConvertAndEncode/" + scenario + "/" + settings.preset +
                                         "/threads:" + std::to_string(settings.threads);
                benchmark::RegisterBenchmark(name.c_str(), convertAndEncode, r.width, r.height, content,
                                             settings)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
            for (const X264Settings& settings : variants) {
                // The ffmpeg command takes a preset but no thread count, so these variants would
                // only run an identical command again.
                if (settings.threads != defaults.threads) {
                    continue;
                }
                benchmark::RegisterBenchmark(("Ffmpeg/" + scenario + "/" + settings.preset).c_str(),
                                             ffmpegReference, r.width, r.height, content, settings.preset)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

} // namespace
} // namespace orvant

int main(int argc, char** argv) {
    // Must come before the run, which sees only what is registered by then; Initialize reads the
    // filter from the command line in between.
    orvant::registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
