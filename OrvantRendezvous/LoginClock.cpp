/*
 * Supplies the logins' clock: the system clock, or one moved by a number of seconds kept in a
 * file. The environment picks between them once per process, but the file is read again at every
 * now(), so a test can move time while the program runs. An absent, unreadable or malformed file
 * means no shift.
 */
#include "OrvantRendezvous/LoginClock.h"

#include "platform/log/Logger.h"
#include "platform/system/OwnerOnlyFileRead.h"

#include <charconv>
#include <cstdlib>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "LoginClock");

class ShiftedWallClock final : public runtime::WallClock {
public:
    explicit ShiftedWallClock(std::filesystem::path offsetFile)
        : offsetFile_(std::move(offsetFile)) {}

    TimePoint now() const override { return std::chrono::system_clock::now() + offset(); }

private:
    std::chrono::seconds offset() const {
        const system::OwnerOnlyFileRead read = system::readOwnerOnlyFileIfPresent(offsetFile_, 64);
        if (read.outcome != system::OwnerOnlyFileRead::Outcome::contents) {
            return std::chrono::seconds(0);
        }
        const char* first = reinterpret_cast<const char*>(read.contents.data());
        const char* last = first + read.contents.size();
        // Trims the line end an editor or echo leaves, since the whole remaining text must be a
        // number: "3600\n" gives 3600.
        while (last != first && (last[-1] == '\n' || last[-1] == ' ')) {
            --last;
        }
        long long seconds = 0;
        const auto [end, error] = std::from_chars(first, last, seconds);
        // "36x", a leading space, a plus sign and empty text all give 0; "-60" is accepted and
        // sets the clock back a minute.
        if (error != std::errc() || end != last) {
            return std::chrono::seconds(0);
        }
        return std::chrono::seconds(seconds);
    }

    std::filesystem::path offsetFile_;
};

} // namespace

std::shared_ptr<const runtime::WallClock> LoginClock::shiftedBy(std::filesystem::path offsetFile) {
    return std::make_shared<ShiftedWallClock>(std::move(offsetFile));
}

std::shared_ptr<const runtime::WallClock> LoginClock::shared() {
    // Initialised on the first call, so changing the variable afterwards has no effect. An empty
    // variable counts as unset.
    static const std::shared_ptr<const runtime::WallClock> clock = [] {
        const char* file = std::getenv("OV_TEST_LOGIN_CLOCK_FILE");
        if (file == nullptr || *file == '\0') {
            return runtime::WallClock::system();
        }
        logger.info("Test setting: the logins' clock runs ahead by the seconds in OV_TEST_LOGIN_CLOCK_FILE");
        return shiftedBy(file);
    }();
    return clock;
}

} // namespace orvant
