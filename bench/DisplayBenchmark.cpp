// Costs of the display and cursor work on a real X display:
//  - a cursor check that finds no change (compares serials, asks the server nothing) against one round trip;
//  - a forced cursor snapshot (image read, PNG, base64);
//  - creating and releasing a virtual display (each two round trips to the server).
//
//   tools/with-xvfb.sh build/release/bench/DisplayBenchmark
#include "platform/display/testing/ScreenWithRoom.h"
#include "server-core/display/SystemCursorTracker.h"
#include "virtual-display/VirtualDisplay.h"
#include "virtual-display/VirtualDisplayError.h"

#include <benchmark/benchmark.h>

namespace orvant {
namespace {

struct Desktop {
    display::testing::ScreenWithRoom room{1920, 1080};
    SystemCursorTracker tracker{cursor::CursorSource::system()};

    void roundTrip() const {
        x11::X11Connection& connection = room.connection();
        connection.reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection.xcb()), "GetInputFocus");
    }
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

void BM_RoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        desktop().roundTrip();
    }
}
BENCHMARK(BM_RoundTrip);

void BM_CursorCheckWithoutChange(benchmark::State& state) {
    desktop().tracker.checkCursorUpdate();
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop().tracker.checkCursorUpdate());
    }
}
BENCHMARK(BM_CursorCheckWithoutChange);

void BM_CursorSnapshotForced(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop().tracker.currentSnapshot(true));
    }
}
BENCHMARK(BM_CursorSnapshotForced);

void BM_VirtualDisplayCreateAndRelease(benchmark::State& state) {
    desktop();
    std::uint32_t serial = 10000;
    for (auto _ : state) {
        try {
            makeVirtualDisplay(display::VirtualMonitorHost::system(),
                               VirtualDisplayDescriptor(1280, 800, 60, 1, ++serial, 110.0));
        } catch (const VirtualDisplayError&) {
            state.SkipWithError("the display server refused the virtual display");
            break;
        }
    }
}
BENCHMARK(BM_VirtualDisplayCreateAndRelease);

} // namespace
} // namespace orvant

BENCHMARK_MAIN();
