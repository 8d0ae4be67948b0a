// Fan-out of one 1080p30 capture to 1, 4 and 16 browser sessions with end-to-end encryption. The
// coordinator runs among fakes (the sessions' test harness, its clock standing still so that no session
// goes idle), the capture hands in access units of the sizes x264 makes at 1080p30 (a key frame of 180 kB
// every 60 frames, deltas of 24 kB: about 6 Mbit/s), and the browsers sit on virtual channels that count
// what reaches them and cost the host nothing. The capture hands each unit to the coordinator on its own
// thread and the fan-out runs there: building the frame, sealing it once per client and handing it to each
// channel. So the CPU time of that thread per unit is the sessions' whole cost per frame beyond the capture
// and the encoder; it is reported per frame, per client and frame, and per second of video. Meanwhile a
// probe thread takes the coordinator's lock every 50 us: its p99 wait is the longest the fan-out keeps
// anyone else out. The slow-client run makes one of 16 browsers report 5 sends in flight throughout: its
// deltas are skipped and the others must still get every frame.

#include "bench/BenchmarkPercentiles.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <thread>

namespace orvant {
namespace {

using Clock = std::chrono::steady_clock;
using testing::SessionHarness;
using testing::TestBrowser;

constexpr int framesPerSecond = 30;
constexpr std::size_t keyFrameInterval = 60;
constexpr std::size_t keyFrameBytes = 180'000;
constexpr std::size_t deltaBytes = 24'000;

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One group of pictures, handed in over and over with rising time stamps.
class CaptureOutput {
public:
    CaptureOutput() {
        for (std::size_t index = 0; index < keyFrameInterval; ++index)
            units_.push_back(testing::fakeAccessUnit(index == 0, index == 0 ? keyFrameBytes : deltaBytes));
    }

    const CaptureResult& next() {
        CaptureResult& result = units_[handed_ % keyFrameInterval];
        std::get<EncodedAccessUnit>(result).presentationTimeStamp = MediaTime::make(static_cast<std::int64_t>(handed_) * 3000, 90000);
        ++handed_;
        return result;
    }
    std::uint64_t handed() const { return handed_; }
    std::uint64_t keyFramesHanded() const { return (handed_ + keyFrameInterval - 1) / keyFrameInterval; }

private:
    std::vector<CaptureResult> units_;
    std::uint64_t handed_ = 0;
};

// `clients` browsers logged in with encryption, admitted to one 1080p30 capture, then only counting.
class FanOut {
public:
    explicit FanOut(std::size_t clients) {
        for (std::size_t index = 0; index < clients; ++index) {
            std::shared_ptr<TestBrowser> browser = harness.connect();
            if (!browser->joinCapture({{"width", 1920}, {"height", 1080}, {"fps", framesPerSecond}}))
                throw std::runtime_error("a browser was not admitted");
            browsers.push_back(std::move(browser));
        }
        pipeline = harness.pipeline();
        // The admissions' own frames are behind us: from here each browser counts what the capture causes.
        for (const auto& browser : browsers)
            browser->countsFramesOnly = true;
    }

    SessionHarness harness;
    std::vector<std::shared_ptr<TestBrowser>> browsers;
    std::shared_ptr<testing::FakeCapturePipeline> pipeline;
};

// Takes the coordinator's lock (through a call that only reads under it) every 50 us and records the waits.
class LockProbe {
public:
    explicit LockProbe(WebSessionCoordinator& coordinator)
        : coordinator_(coordinator)
        , thread_([this] { run(); }) {}

    // The p99 wait in microseconds.
    double stop() {
        done_ = true;
        thread_.join();
        probes = waits_.size();
        std::sort(waits_.begin(), waits_.end());
        if (waits_.empty())
            return 0;
        return waits_[std::min(waits_.size() - 1, waits_.size() * 99 / 100)];
    }

    std::size_t probes = 0;

private:
    void run() {
        while (!done_) {
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(coordinator_.admittedClientCount());
            waits_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    WebSessionCoordinator& coordinator_;
    std::atomic<bool> done_{false};
    std::vector<double> waits_;
    std::thread thread_;
};

// Hands every iteration's unit to the sessions; reports the fan-out thread's CPU and each frame's time.
void handFrames(benchmark::State& state, FanOut& fanOut, CaptureOutput& capture) {
    LockProbe probe(*fanOut.harness.coordinator);
    std::vector<double> frameMilliseconds;
    const double cpuBefore = threadCPUSeconds();
    for (auto _ : state) {
        const CaptureResult& unit = capture.next();
        const Clock::time_point start = Clock::now();
        fanOut.pipeline->emit(unit);
        frameMilliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double cpuMicros = (threadCPUSeconds() - cpuBefore) * 1e6;
    state.counters["lock_p99_us"] = probe.stop();
    state.counters["lock_probes"] = static_cast<double>(probe.probes);
    const auto frames = static_cast<double>(state.iterations());
    const auto clients = static_cast<double>(fanOut.browsers.size());
    state.counters["cpu_us_per_frame"] = cpuMicros / frames;
    state.counters["cpu_us_per_client_frame"] = cpuMicros / frames / clients;
    state.counters["cpu_ms_per_video_s"] = cpuMicros / frames * framesPerSecond / 1000;
    reportPercentiles(state, std::move(frameMilliseconds));
}

// What each browser should have counted: every unit, and a configuration with every key frame.
std::uint64_t expectedFrames(const CaptureOutput& capture) {
    return capture.handed() + capture.keyFramesHanded();
}

void BM_FanOut(benchmark::State& state) {
    FanOut fanOut(static_cast<std::size_t>(state.range(0)));
    CaptureOutput capture;
    handFrames(state, fanOut, capture);
    std::uint64_t missing = 0;
    for (const auto& browser : fanOut.browsers)
        missing += expectedFrames(capture) - std::min(expectedFrames(capture), browser->countedFrames.load());
    state.counters["frames_missing"] = static_cast<double>(missing);
}

void BM_FanOutWithOneSlowClient(benchmark::State& state) {
    FanOut fanOut(static_cast<std::size_t>(state.range(0)));
    TestBrowser& slow = *fanOut.browsers.back();
    slow.inFlight = WebSessionCoordinator::maximumInFlightSends;
    CaptureOutput capture;
    handFrames(state, fanOut, capture);
    std::uint64_t fewest = expectedFrames(capture);
    std::uint64_t most = 0;
    for (std::size_t index = 0; index + 1 < fanOut.browsers.size(); ++index) {
        fewest = std::min(fewest, fanOut.browsers[index]->countedFrames.load());
        most = std::max(most, fanOut.browsers[index]->countedFrames.load());
    }
    state.counters["expected_frames"] = static_cast<double>(expectedFrames(capture));
    state.counters["others_fewest"] = static_cast<double>(fewest);
    state.counters["others_most"] = static_cast<double>(most);
    // Key frames and their configurations only.
    state.counters["slow_client_frames"] = static_cast<double>(slow.countedFrames.load());
}

// 60 s of video per run.
BENCHMARK(BM_FanOut)->Arg(1)->Arg(4)->Arg(16)->Iterations(1800)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FanOutWithOneSlowClient)->Arg(16)->Iterations(1800)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvant

BENCHMARK_MAIN();
