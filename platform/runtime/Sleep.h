#pragma once

#include "platform/runtime/Runtime.h"

#include <chrono>
#include <stop_token>

namespace orvant::runtime {

// Sleeps on a steady timer; a stop request on `token` ends the sleep early with CancellationError.
asio::awaitable<void> sleepFor(std::chrono::nanoseconds duration, std::stop_token token = {});

} // namespace orvant::runtime
