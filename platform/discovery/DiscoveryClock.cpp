/*
 * Calls a function at a steady rate from a coroutine on the runtime, until the handle that
 * repeat() returned is cancelled or destroyed.
 */
#include "platform/discovery/DiscoveryClock.h"

#include "platform/runtime/Task.h"

namespace orvant {

namespace {

// Fixed-rate schedule: a late tick does not push the later ones back.
runtime::asio::awaitable<void> tickEvery(runtime::Clock* clock, std::chrono::nanoseconds period, std::function<void()> tick,
                                std::stop_token token) {
    auto next = clock->now() + period;
    while (true) {
        // With a 10 s period begun at 0, ticks are due at 10, 20 and 30; if the one at 10 takes 3
        // s, the next sleep is 7 s. Ticks run inside this coroutine, so they do not overlap.
        co_await clock->sleep(next - clock->now(), token);
        // Checked after the sleep, so that a stop requested during it ends the loop without
        // another tick.
        if (token.stop_requested())
            co_return;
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

class RuntimeDiscoveryClock final : public DiscoveryClock {
public:
    RuntimeDiscoveryClock(runtime::Clock& clock, std::optional<runtime::Executor> executor)
        : clock_(clock)
        , executor_(std::move(executor)) {}

    TimePoint now() const override { return clock_.now(); }

    std::unique_ptr<SourceHandle> repeat(std::chrono::nanoseconds period, std::function<void()> tick) override {
        // bind_front stores copies of its arguments, so the clock goes in by pointer and must
        // outlive the task. The stop token is the one argument left open.
        runtime::Task::Body body = std::bind_front(&tickEvery, &clock_, period, std::move(tick));
        const runtime::Strand strand = runtime::makeStrand(executor_ ? *executor_ : runtime::nextExecutor());
        return std::make_unique<RepeatingTask>(runtime::Task::spawn(strand, std::move(body)));
    }

private:
    runtime::Clock& clock_;
    std::optional<runtime::Executor> executor_;
};

} // namespace

std::shared_ptr<DiscoveryClock> DiscoveryClock::on(runtime::Clock& clock, std::optional<runtime::Executor> executor) {
    return std::make_shared<RuntimeDiscoveryClock>(clock, std::move(executor));
}

std::shared_ptr<DiscoveryClock> DiscoveryClock::system() {
    // No executor is given here, so repeat() asks nextExecutor() anew for each task.
    static const std::shared_ptr<DiscoveryClock> clock = on(runtime::Clock::steady());
    return clock;
}

} // namespace orvant
