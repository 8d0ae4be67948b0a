#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace orvant {

// Runs work on the model's thread after a delay: the toast's clear, the listener retry, the network
// debounce and the delayed restart. The application's scheduler is the Qt event loop's timers; tests move
// a manual one by hand.
class ModelScheduler {
public:
    using Work = std::function<void()>;

    // Dropping it before the work runs cancels the work.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~ModelScheduler() = default;
    // `work` runs once on the model's thread `delay` from now, unless the handle is dropped first.
    virtual std::unique_ptr<Pending> after(std::chrono::milliseconds delay, Work work) = 0;
    // `work` runs on the model's thread soon, in the order posted: the hop back from background work.
    virtual void post(Work work) = 0;
};

} // namespace orvant
