/*
 * Supplies the steady clock's time and repeating ticks from Asio timers. repeat() creates a timer
 * object, starts it and returns a handle; from then on each expiry runs the tick and arms the next
 * wait. The pending wait keeps the object alive, and the start, the ticks and the cancelling all
 * run on its strand, so its state needs no lock.
 */
#include "platform/discovery/DiscoveryClock.h"
#include "platform/runtime/Runtime.h"

#include <boost/asio/steady_timer.hpp>

namespace orvant {

namespace {

namespace asio = boost::asio;

// A repeating timer on a strand of its own; the strand serialises cancel() with the tick chain.
class RepeatingTimer final : public SourceHandle, public std::enable_shared_from_this<RepeatingTimer> {
public:
    RepeatingTimer(std::chrono::nanoseconds period, std::function<void()> tick)
        : strand_(runtime::makeStrand(runtime::nextExecutor()))
        , timer_(strand_)
        , period_(period)
        , tick_(std::move(tick)) {}

    void begin() {
        auto self = shared_from_this();
        asio::post(strand_, [self] {
            self->next_ = std::chrono::steady_clock::now() + self->period_;
            self->arm();
        });
    }

    void cancel() override {
        auto self = shared_from_this();
        asio::post(strand_, [self] {
            // The flag stops a wait that has already expired, which timer_.cancel() can no longer
            // abort.
            self->cancelled_ = true;
            self->timer_.cancel();
        });
    }

private:
    void arm() {
        if (cancelled_)
            return;
        // An absolute time, so missed periods are made up at once: with a 1 s period, a tick that
        // runs from 1 s to 3.5 s is followed directly by those for 2 s and 3 s, then by one at 4
        // s.
        timer_.expires_at(next_);
        auto self = shared_from_this();
        timer_.async_wait([self](boost::system::error_code error) {
            if (error || self->cancelled_)
                return;
            // Fixed-rate schedule: a late tick does not push the later ones back.
            self->next_ += self->period_;
            self->tick_();
            self->arm();
        });
    }

    runtime::Strand strand_;
    asio::steady_timer timer_;
    std::chrono::nanoseconds period_;
    std::function<void()> tick_;
    std::chrono::steady_clock::time_point next_;
    bool cancelled_ = false;
};

class SteadyDiscoveryClock final : public DiscoveryClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    std::unique_ptr<SourceHandle> repeat(std::chrono::nanoseconds period,
                                         std::function<void()> tick) override {
        auto timer = std::make_shared<RepeatingTimer>(period, std::move(tick));
        timer->begin();
        return std::make_unique<CancellingHandle<RepeatingTimer>>(std::move(timer));
    }
};

} // namespace

// One clock shared by all callers; each repeat() still gets its own timer and strand.
std::shared_ptr<DiscoveryClock> DiscoveryClock::system() {
    static const std::shared_ptr<DiscoveryClock> clock = std::make_shared<SteadyDiscoveryClock>();
    return clock;
}

} // namespace orvant
