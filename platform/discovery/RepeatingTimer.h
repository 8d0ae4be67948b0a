#pragma once

#include "platform/discovery/SourceHandle.h"
#include "platform/runtime/Clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace orvant {

// Ticks first `period` from now and then every `period` of `clock`'s monotonic time, on `strand`, until
// the handle is cancelled. Fixed-rate: a late tick does not push the later ones back, and a wake-up that
// missed periods ticks once for each.
std::unique_ptr<SourceHandle> repeatEvery(std::shared_ptr<runtime::Clock> clock, runtime::Strand strand,
                                          std::chrono::nanoseconds period, std::function<void()> tick);

} // namespace orvant
