/*
 * Runs a tick at a fixed rate as a coroutine task on the caller's strand. repeatEvery() binds the
 * clock, period and tick; the task supplies the stop token, and the returned handle cancels the
 * task when cancelled or destroyed.
 */
#include "platform/discovery/RepeatingTimer.h"

#include "platform/runtime/Task.h"

namespace orvant {

namespace {

runtime::asio::awaitable<void> tickEvery(std::shared_ptr<runtime::Clock> clock,
                                         std::chrono::nanoseconds period, std::function<void()> tick,
                                         std::stop_token token) {
    auto next = clock->now() + period;
    while (true) {
        co_await clock->sleep(next - clock->now(), token);
        // Checked after the sleep, so a cancelled wait ends without a tick.
        if (token.stop_requested())
            co_return;
        // Counted from the due time, not from now: with a 10 s period, a wake-up at 12 s still
        // aims for 20 s.
        next += period;
        tick();
    }
}

class RepeatingTask final : public SourceHandle {
public:
    explicit RepeatingTask(runtime::Task task)
        : task_(std::move(task)) {}
    ~RepeatingTask() override { cancel(); }
    void cancel() override { task_.cancel(); }

private:
    runtime::Task task_;
};

} // namespace

std::unique_ptr<SourceHandle> repeatEvery(std::shared_ptr<runtime::Clock> clock, runtime::Strand strand,
                                          std::chrono::nanoseconds period, std::function<void()> tick) {
    runtime::Task::Body body = std::bind_front(&tickEvery, std::move(clock), period, std::move(tick));
    return std::make_unique<RepeatingTask>(runtime::Task::spawn(strand, std::move(body)));
}

} // namespace orvant
