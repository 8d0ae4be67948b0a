#pragma once

#include "platform/runtime/Clock.h"

namespace orvant::runtime {

// Sleeps for `duration` on `clock`; a stop request on `token` ends the sleep early with CancellationError.
inline asio::awaitable<void> sleepFor(std::chrono::nanoseconds duration, std::stop_token token = {},
                                      Clock& clock = Clock::system()) {
    return clock.sleep(duration, token);
}

} // namespace orvant::runtime
