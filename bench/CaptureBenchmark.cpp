// End-to-end figures of the capture pipeline on an X display of 1920x1080, per scene (idle, typing,
// scrolling text, full-screen motion): damage to access unit p50 and p99, frames per second, and the host
// process's CPU per second; beside them, in the same run and on the same scenes, ffmpeg's x11grab with
// libx264 ultrafast/zerolatency. Each unit's latency is split where it goes: from the drawing to the end of
// the grab (the damage event, the wait for the frame interval, the copy), from there to the encoder, and
// the encoder's own time (conversion and x264). The CPU is split too: x264's threads (they take the name of
// the thread that opens the encoder, which this program sets while it builds the pipeline) and the rest of
// the process (capture, conversion, the encoder's worker, the pipeline). Then the pieces: a whole-display
// grab, and the conversion of a whole frame and of a typing frame.
//
//   ORVANT_XVFB_SCREEN=1920x1080x24 tools/with-xvfb.sh build/release/bench/CaptureBenchmark [seconds] [runs]
//
// ORVANT_BENCH_QUEUED_FRAMES=N sets how many frames may wait for x264 (X264Settings::maxQueuedFrames).
//
// A child process draws each scene at 60 Hz into a window covering the screen and reports when each drawing
// was done (the damage exists from then on); the access unit's presentation time is its capture time, so a
// unit's latency counts from the first drawing it holds.
#include "platform/codec/FrameConverter.h"
#include "platform/codec/X264EncoderBackend.h"
#include "platform/runtime/RunBlocking.h"
#include "server-core/capture/ServerCapturePipeline.h"
#include "video/H264Encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace orvant {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int width = 1920;
constexpr int height = 1080;

enum class Scene { idle, typing, scrolling, motion };

const char* nameOf(Scene scene) {
    switch (scene) {
    case Scene::idle:
        return "idle";
    case Scene::typing:
        return "typing";
    case Scene::scrolling:
        return "scrolling text";
    case Scene::motion:
        return "full motion";
    }
    return "";
}

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double cpuSeconds(rusage usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// CPU seconds of each live thread of this process, by thread name.
std::map<std::string, double> threadCpuSeconds() {
    std::map<std::string, double> seconds;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return seconds;
    }
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // After the name: state, then fields 4 to 13, then utime and stime (fields 14 and 15).
        const char* rest = text.c_str() + close + 2;
        char state = 0;
        long long skipped[10];
        unsigned long long user = 0;
        unsigned long long system = 0;
        if (std::sscanf(rest, "%c %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %llu %llu", &state,
                        &skipped[0], &skipped[1], &skipped[2], &skipped[3], &skipped[4], &skipped[5],
                        &skipped[6], &skipped[7], &skipped[8], &skipped[9], &user, &system) == 13) {
            seconds[text.substr(open + 1, close - open - 1)] += static_cast<double>(user + system) / tick;
        }
    }
    closedir(tasks);
    return seconds;
}

constexpr const char* x264ThreadName = "bench-x264";

double x264CpuSeconds() {
    const auto threads = threadCpuSeconds();
    const auto found = threads.find(x264ThreadName);
    return found == threads.end() ? 0 : found->second;
}

// The drawing process: a window over the whole screen, one scene at 60 Hz, each drawing's completion time
// written to `report`.
[[noreturn]] void drawScene(Scene scene, int report) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0xf0f0f0, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 5, "fixed");
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t gcValues[] = {0x202020, 0xf0f0f0, font, 0};
    xcb_create_gc(c, gc, window,
                  XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    // Full motion: four frames of moving noise and stripes, put from shared memory.
    constexpr int motionFrames = 4;
    const std::size_t frameBytes = std::size_t{width} * height * 4;
    xcb_shm_seg_t segment = 0;
    std::uint8_t* pixels = nullptr;
    if (scene == Scene::motion) {
        const int id = shmget(IPC_PRIVATE, frameBytes * motionFrames, IPC_CREAT | 0600);
        pixels = static_cast<std::uint8_t*>(shmat(id, nullptr, 0));
        segment = xcb_generate_id(c);
        free(xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 1)));
        shmctl(id, IPC_RMID, nullptr);
        std::mt19937 random(1);
        for (int f = 0; f < motionFrames; ++f) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* p =
                        pixels + frameBytes * f + (std::size_t{static_cast<std::size_t>(y)} * width + x) * 4;
                    const auto value = static_cast<std::uint8_t>((x * 3 + y * 5 + f * 23) ^ (x * y + f * 7));
                    p[0] = value;
                    p[1] = static_cast<std::uint8_t>(value + (random() & 15));
                    p[2] = static_cast<std::uint8_t>(value - (y & 7));
                    p[3] = 0;
                }
            }
        }
    }
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::string line;
    while (line.size() < 256) {
        line += "The quick brown fox jumps over the lazy dog; 0123456789 ";
    }
    auto next = Clock::now();
    for (std::int64_t frame = 0;; ++frame) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        switch (scene) {
        case Scene::idle:
            continue;
        case Scene::typing: {
            // Three characters a frame along a line, as a fast typist's bursts.
            const int column = static_cast<int>(frame % 100) * 3;
            const int row = static_cast<int>(frame / 100 % 60);
            xcb_image_text_8(c, 3, window, gc, static_cast<std::int16_t>(40 + column * 6),
                             static_cast<std::int16_t>(40 + row * 15), line.c_str() + frame % 50);
            break;
        }
        case Scene::scrolling: {
            // A terminal's output: the text area moves up a line, a new line comes at the bottom.
            xcb_copy_area(c, window, window, gc, 40, 53, 40, 40, 1600, 960);
            xcb_image_text_8(c, 200, window, gc, 40, 1010, line.c_str() + frame % 20);
            break;
        }
        case Scene::motion:
            xcb_shm_put_image(c, window, gc, width, height, 0, 0, width, height, 0, 0, screen->root_depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment,
                              static_cast<std::uint32_t>(frameBytes * (frame % motionFrames)));
            break;
        }
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const std::int64_t done = nowNanoseconds();
        if (write(report, &done, sizeof done) != sizeof done) {
            _exit(0);
        }
    }
}

struct Drawer {
    pid_t pid;
    int report;
};

Drawer startDrawer(Scene scene) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        drawScene(scene, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    return {pid, pipeEnds[0]};
}

std::vector<std::int64_t> stopDrawer(Drawer drawer) {
    kill(drawer.pid, SIGTERM);
    waitpid(drawer.pid, nullptr, 0);
    std::vector<std::int64_t> times;
    std::int64_t time = 0;
    while (read(drawer.report, &time, sizeof time) == sizeof time) {
        times.push_back(time);
    }
    close(drawer.report);
    return times;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

struct Unit {
    std::int64_t arrival;
    std::int64_t captured;
    double encodeMilliseconds;
    bool refinement;
};

struct Figures {
    double p50 = 0;
    double p99 = 0;
    // Medians of the parts: drawing to the end of the grab, from there to the encoder, the encoder.
    double grabbedP50 = 0;
    double handedP50 = 0;
    double encodedP50 = 0;
    double fps = 0;
    double cpuPercent = 0;
    double x264CpuPercent = 0;
    int refinements = 0;
};

Figures runPipeline(Scene scene, double seconds) {
    const ProvisionedDisplay display(display::ShareableDisplay{1, {0, 0, width, height}}, 1,
                                     ProvisionedDisplayBackend::physicalFallback("benchmark"), width, height);
    const SessionOffer offer(width, height, width, height, 1, 60, VideoCodec::h264, 10'000);
    CaptureEnvironment environment = CaptureEnvironment::system();
    environment.audio = nullptr; // video only, like a native session without a sound server
    if (const char* queued = std::getenv("ORVANT_BENCH_QUEUED_FRAMES")) {
        X264Settings settings;
        settings.maxQueuedFrames = static_cast<std::size_t>(std::atoi(queued));
        environment.encoderBackend = std::make_shared<X264EncoderBackend>(settings);
    }
    const Drawer drawer = startDrawer(scene);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the window is up and drawing
    // x264's threads start while the encoder opens, named after the thread that opens it.
    char ownName[16] = {};
    pthread_getname_np(pthread_self(), ownName, sizeof ownName);
    pthread_setname_np(pthread_self(), x264ThreadName);
    auto pipeline = ServerCapturePipeline::create(display, offer, false, environment);
    pthread_setname_np(pthread_self(), ownName);
    std::mutex lock;
    std::vector<Unit> units;
    pipeline->setOnResult([&](const CaptureResult& result) {
        const std::int64_t arrival = nowNanoseconds();
        if (const auto* unit = std::get_if<EncodedAccessUnit>(&result)) {
            std::lock_guard guard(lock);
            units.push_back({arrival, unit->presentationTimeStamp.value, unit->encodeLatencyMilliseconds,
                             !unit->dirtyRects.has_value()});
        }
    });
    runtime::runBlocking<void>([pipeline](std::stop_token) { return pipeline->start(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the initial frame is out
    const std::int64_t begin = nowNanoseconds();
    const double cpuBefore = selfCpuSeconds();
    const double x264Before = x264CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = selfCpuSeconds() - cpuBefore;
    const double x264Cpu = x264CpuSeconds() - x264Before;
    const std::int64_t end = nowNanoseconds();
    pipeline->stopSync();
    const auto draws = stopDrawer(drawer);

    Figures figures;
    std::vector<double> latencies;
    std::vector<double> grabbed;
    std::vector<double> handed;
    std::vector<double> encoded;
    std::int64_t previousCapture = begin;
    std::lock_guard guard(lock);
    for (const Unit& unit : units) {
        if (unit.captured < begin || unit.captured > end) {
            continue;
        }
        if (unit.refinement) {
            ++figures.refinements;
            continue;
        }
        // The first drawing done after the previous capture and before this one.
        const auto first = std::lower_bound(draws.begin(), draws.end(), previousCapture);
        if (first != draws.end() && *first <= unit.captured) {
            latencies.push_back(static_cast<double>(unit.arrival - *first) / 1e6);
            grabbed.push_back(static_cast<double>(unit.captured - *first) / 1e6);
            handed.push_back(static_cast<double>(unit.arrival - unit.captured) / 1e6 -
                             unit.encodeMilliseconds);
            encoded.push_back(unit.encodeMilliseconds);
        }
        previousCapture = unit.captured;
        figures.fps += 1;
    }
    figures.fps /= seconds;
    figures.p50 = percentile(latencies, 0.5);
    figures.p99 = percentile(latencies, 0.99);
    figures.grabbedP50 = percentile(grabbed, 0.5);
    figures.handedP50 = percentile(handed, 0.5);
    figures.encodedP50 = percentile(encoded, 0.5);
    figures.cpuPercent = cpu / seconds * 100;
    figures.x264CpuPercent = x264Cpu / seconds * 100;
    return figures;
}

// ffmpeg grabbing the same scene: its CPU per second and the frames it encoded per second.
Figures runFfmpeg(Scene scene, double seconds) {
    const Drawer drawer = startDrawer(scene);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int errors[2];
    if (pipe(errors) != 0) {
        std::exit(1);
    }
    const std::string duration = std::to_string(seconds);
    const char* display = std::getenv("DISPLAY");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        execl("/usr/bin/ffmpeg", "ffmpeg", "-hide_banner", "-nostdin", "-f", "x11grab", "-framerate", "60",
              "-video_size", "1920x1080", "-i", display, "-t", duration.c_str(), "-c:v", "libx264", "-preset",
              "ultrafast", "-tune", "zerolatency", "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errors[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(errors[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    stopDrawer(drawer);
    Figures figures;
    const auto last = output.rfind("frame=");
    if (last != std::string::npos) {
        figures.fps = std::atof(output.c_str() + last + 6) / seconds;
    }
    figures.cpuPercent = cpuSeconds(usage) / seconds * 100;
    return figures;
}

PixelBuffer noise(std::uint32_t seed) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    std::mt19937 random(seed);
    for (auto& byte : pixels) {
        byte = static_cast<std::uint8_t>(random());
    }
    return PixelBuffer::bgra(width, height, std::move(pixels));
}

struct Timing {
    double p50Milliseconds;
    double cpuMilliseconds; // the process's CPU per round, all threads
};

template <class Work> Timing timed(int rounds, Work work) {
    std::vector<double> times;
    const double cpuBefore = selfCpuSeconds();
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return {percentile(times, 0.5), (selfCpuSeconds() - cpuBefore) * 1000 / rounds};
}

// A whole-display grab through the capture backend (no damage: the initial frame's path).
Timing grabTiming() {
    class Ignore final : public capture::ScreenCaptureDelegate {
        void captureDidOutputFrame(capture::CaptureFrame) override {}
        void captureDidIdle() override {}
        void captureDidStop(const std::string&) override {}
    };
    auto ignore = std::make_shared<Ignore>();
    capture::ScreenCaptureConfiguration configuration;
    configuration.source = {0, 0, width, height};
    runtime::SerialQueue queue("grab");
    auto stream = capture::ScreenCaptureSource::system()->makeStream(configuration, queue, ignore,
                                                                     runtime::Clock::system());
    stream->start();
    const Timing timing = timed(200, [&stream] { stream->grabFrame(); });
    stream->stop();
    return timing;
}

} // namespace
} // namespace orvant

int main(int argc, char** argv) {
    using namespace orvant;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("cores %u, load average %.1f %.1f %.1f, %g s per scene, %d run(s)\n",
                std::thread::hardware_concurrency(), load[0], load[1], load[2], seconds, runs);
    const Scene scenes[] = {Scene::idle, Scene::typing, Scene::scrolling, Scene::motion};
    for (int run = 0; run < runs; ++run) {
        std::printf("%-14s | %7s %7s | %6s %6s %6s | %5s %6s %6s %3s | %6s %6s\n", "scene", "p50 ms",
                    "p99 ms", "grab", "hand", "enc", "fps", "cpu %", "x264 %", "ref", "ffmpeg", "cpu %");
        for (Scene scene : scenes) {
            const Figures ours = runPipeline(scene, seconds);
            const Figures theirs = runFfmpeg(scene, seconds);
            std::printf("%-14s | %7.2f %7.2f | %6.2f %6.2f %6.2f | %5.1f %6.1f %6.1f %3d | %6.1f %6.1f\n",
                        nameOf(scene), ours.p50, ours.p99, ours.grabbedP50, ours.handedP50, ours.encodedP50,
                        ours.fps, ours.cpuPercent, ours.x264CpuPercent, ours.refinements, theirs.fps,
                        theirs.cpuPercent);
            std::fflush(stdout);
        }
    }
    const Timing grab = grabTiming();
    std::printf("grab of the whole display: p50 %.3f ms, CPU %.3f ms\n", grab.p50Milliseconds,
                grab.cpuMilliseconds);
    const auto size = H264Encoder::pictureSize(width, height);
    FrameConverter converter(size.width, size.height, X264Settings{}.conversionThreads);
    const PixelBuffer frames[2] = {noise(1), noise(2)};
    int turn = 0;
    const Timing whole = timed(200, [&] { converter.convert(frames[++turn % 2]); });
    const std::vector<PixelRect> glyphs{{600, 500, 18, 13}};
    const Timing typing = timed(2000, [&] { converter.convert(frames[++turn % 2], glyphs); });
    std::printf("conversion to I420 %dx%d, %d threads: whole frame p50 %.3f ms (CPU %.3f ms), typing frame "
                "(%dx%d) p50 %.1f us (CPU %.1f us)\n",
                size.width, size.height, X264Settings{}.conversionThreads, whole.p50Milliseconds,
                whole.cpuMilliseconds, glyphs[0].width, glyphs[0].height, typing.p50Milliseconds * 1000,
                typing.cpuMilliseconds * 1000);
    // On one thread: no wait for the band workers, which a loaded machine makes long.
    FrameConverter alone(size.width, size.height, 1);
    const Timing single = timed(200, [&] { alone.convert(frames[++turn % 2]); });
    std::printf("conversion on one thread: whole frame p50 %.3f ms (CPU %.3f ms)\n", single.p50Milliseconds,
                single.cpuMilliseconds);
    return 0;
}
