/*
 * Supplies a clock whose wall time can be moved by a number kept in a file. shared() chooses once
 * per process between the system's clock and a ShiftedCalendarClock. The latter hands monotonic
 * time and sleeps to its base unchanged and calls offset() for each wall reading.
 */
#include "rendezvous/LoginClock.h"

#include "platform/log/Logger.h"
#include "platform/system/OwnerOnlyFileRead.h"

#include <charconv>
#include <cstdlib>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "LoginClock");

class ShiftedCalendarClock final : public runtime::Clock {
public:
    ShiftedCalendarClock(std::filesystem::path offsetFile, std::shared_ptr<runtime::Clock> base)
        : offsetFile_(std::move(offsetFile))
        , base_(std::move(base)) {}

    TimePoint now() const override { return base_->now(); }
    WallTime wallNow() const override { return base_->wallNow() + offset(); }
    runtime::asio::awaitable<void> sleep(std::chrono::nanoseconds duration, std::stop_token token) override {
        return base_->sleep(duration, std::move(token));
    }

private:
    std::chrono::seconds offset() const {
        const system::OwnerOnlyFileRead read = system::readOwnerOnlyFileIfPresent(offsetFile_, 64);
        if (read.outcome != system::OwnerOnlyFileRead::Outcome::contents) {
            return std::chrono::seconds(0);
        }
        const char* first = reinterpret_cast<const char*>(read.contents.data());
        const char* last = first + read.contents.size();
        // from_chars() must consume the whole text below, so the line end that an editor leaves is
        // cut first: "90\n" gives 90.
        while (last != first && (last[-1] == '\n' || last[-1] == ' ')) {
            --last;
        }
        long long seconds = 0;
        const auto [end, error] = std::from_chars(first, last, seconds);
        // Rejects empty text, a number too large for long long, and anything left over: "90s"
        // stops at the "s" and counts as 0. A leading blank or "+" is not accepted either.
        if (error != std::errc() || end != last) {
            return std::chrono::seconds(0);
        }
        return std::chrono::seconds(seconds);
    }

    std::filesystem::path offsetFile_;
    std::shared_ptr<runtime::Clock> base_;
};

} // namespace

std::shared_ptr<const runtime::Clock> LoginClock::shiftedBy(std::filesystem::path offsetFile,
                                                            std::shared_ptr<runtime::Clock> base) {
    return std::make_shared<ShiftedCalendarClock>(std::move(offsetFile), std::move(base));
}

std::shared_ptr<const runtime::Clock> LoginClock::shared() {
    using Shared = std::shared_ptr<const runtime::Clock>;
    // A local static is initialised once even with concurrent first callers, so changing the
    // variable later has no effect.
    static const Shared clock = []() -> Shared {
        const char* file = std::getenv("OV_TEST_LOGIN_CLOCK_FILE");
        if (file == nullptr || *file == '\0') {
            return runtime::Clock::sharedSystem();
        }
        logger.info("Test setting: the logins' clock runs ahead by the seconds in OV_TEST_LOGIN_CLOCK_FILE");
        return shiftedBy(file, runtime::Clock::sharedSystem());
    }();
    return clock;
}

} // namespace orvant
