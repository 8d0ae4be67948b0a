#pragma once

#include "platform/runtime/Runtime.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace orvant::testing {

// The next element of a stream read from a plain thread, waiting at most `timeout`; none when nothing
// came in time or the stream ended.
template <class Stream> auto nextWithin(Stream& stream, std::chrono::milliseconds timeout) {
    std::stop_source giveUp;
    std::jthread stopper([giveUp, timeout](std::stop_token done) mutable {
        std::mutex lock;
        std::condition_variable_any never;
        std::unique_lock held(lock);
        if (!never.wait_for(held, done, timeout, [] { return false; }))
            giveUp.request_stop();
    });
    try {
        return stream.nextBlocking(giveUp.get_token());
    } catch (const runtime::CancellationError&) {
        return decltype(stream.nextBlocking())();
    }
}

} // namespace orvant::testing
