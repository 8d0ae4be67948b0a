// Cost of one injected event on a real X display, end to end: each iteration injects and then waits
// until the server has taken it (one round trip of its own, included in every figure).
//
//   tools/with-xvfb.sh build/release/bench/InputInjectionBenchmark
#include "input/InputInjector.h"
#include "platform/input/XTestInjectionBackend.h"
#include "platform/x11/X11Monitors.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace orvant {
namespace {

struct Desktop {
    std::shared_ptr<x11::X11Connection> connection = x11::X11Connection::open("input-benchmark");
    std::shared_ptr<input::XTestInjectionBackend> backend =
        std::make_shared<input::XTestInjectionBackend>(connection);
    AccessibilityStatus accessibility{[] { return true; }};
    std::uint32_t displayID = x11::mainMonitor(x11::X11MonitorQuery(*connection).monitors())->displayID;
    InputInjector injector{dependencies()};

    InputInjector::Dependencies dependencies() {
        InputInjector::Dependencies d;
        d.backend = backend;
        d.accessibility = &accessibility;
        d.toggleInputSource = [] {};
        return d;
    }
    void settle() const {
        connection->reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection->xcb()), "GetInputFocus");
    }
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

// The round trip every figure below includes.
void BM_RoundTripAlone(benchmark::State& state) {
    for (auto _ : state) {
        desktop().settle();
    }
}
BENCHMARK(BM_RoundTripAlone);

void BM_AbsoluteMove(benchmark::State& state) {
    PointerInputEvent move;
    std::uint32_t step = 0;
    for (auto _ : state) {
        move.normalizedX = (step += 0x01000000u);
        move.normalizedY = step / 2;
        desktop().injector.inject(move, desktop().displayID);
        desktop().settle();
    }
}
BENCHMARK(BM_AbsoluteMove);

void BM_RelativeMove(benchmark::State& state) {
    PointerInputEvent move;
    move.kind = PointerEventKind::relativeMove;
    int sign = 1;
    for (auto _ : state) {
        move.deltaX = (sign = -sign) * 3;
        desktop().injector.inject(move, desktop().displayID);
        desktop().settle();
    }
}
BENCHMARK(BM_RelativeMove);

void BM_KeyDownAndUpWithControl(benchmark::State& state) {
    KeyboardInputEvent key;
    key.hidUsage = 6;
    key.modifiers = KeyboardModifiers::control;
    for (auto _ : state) {
        key.isDown = true;
        desktop().injector.inject(key, std::nullopt);
        key.isDown = false;
        desktop().injector.inject(key, std::nullopt);
        desktop().settle();
    }
}
BENCHMARK(BM_KeyDownAndUpWithControl);

// A character the layout lacks, on a spare keycode that stays bound after the first.
void BM_TextOnSpareKeycode(benchmark::State& state) {
    KeyboardInputEvent key;
    key.hidUsage = 4;
    for (auto _ : state) {
        key.isDown = true;
        desktop().injector.inject(key, "ж");
        key.isDown = false;
        desktop().injector.inject(key, std::nullopt);
        desktop().settle();
    }
    desktop().injector.releaseAll();
}
BENCHMARK(BM_TextOnSpareKeycode);

} // namespace
} // namespace orvant

BENCHMARK_MAIN();
