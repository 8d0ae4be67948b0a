#pragma once

#include "platform/runtime/Clock.h"

#include <chrono>
#include <functional>
#include <string>

namespace orvant::runtime {

// A named serial queue: work runs one item at a time, in order, on a strand of one context of the pool.
class SerialQueue {
public:
    explicit SerialQueue(std::string label, Executor executor = nextExecutor(),
                         Clock& clock = Clock::system());

    const std::string& label() const { return label_; }
    const Strand& strand() const { return strand_; }

    void async(std::function<void()> work) const;
    // Runs `work` on the queue once `delay` has passed on the queue's clock.
    void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work) const;
    bool isCurrent() const { return strand_.running_in_this_thread(); }

private:
    std::string label_;
    Strand strand_;
    Clock* clock_;
};

} // namespace orvant::runtime
