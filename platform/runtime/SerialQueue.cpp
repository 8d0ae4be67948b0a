/*
 * Work reaches the strand either directly through a post or, when delayed, through a coroutine
 * that sleeps on the clock first and then calls it there. Delayed items therefore take their place
 * when their sleep ends, not when they were submitted.
 */
#include "platform/runtime/SerialQueue.h"

#include "platform/runtime/Task.h"

namespace orvant::runtime {
namespace {

asio::awaitable<void> runAfter(Clock* clock, std::chrono::nanoseconds delay, std::function<void()> work,
                               std::stop_token token) {
    co_await clock->sleep(delay, token);
    work();
}

} // namespace

SerialQueue::SerialQueue(std::string label, Executor executor, Clock& clock)
    : label_(std::move(label))
    , strand_(makeStrand(executor))
    , clock_(&clock) {}

void SerialQueue::async(std::function<void()> work) const {
    asio::post(strand_, std::move(work));
}

void SerialQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work) const {
    // The coroutine keeps the raw clock pointer but not the queue, so the clock must outlive the
    // wait.
    Task::Body body = std::bind_front(&runAfter, clock_, delay, std::move(work));
    Task::spawn(strand_, std::move(body));
}

} // namespace orvant::runtime
