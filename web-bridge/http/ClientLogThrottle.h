#pragma once

#include "platform/runtime/Clock.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvant {

// How much of what browsers send to the log route is written, by source address: into the client log a
// burst and then a steady rate of lines, into the host's log a smaller burst and then one line a second
// per address, and a few a second in all. The host-log burst holds the lines one page logs while it
// connects (the login and its first picture come within a second of each other), so those are never left
// out of the host's log. What is left out is counted, and the next line written for that address says
// how many.
class ClientLogThrottle {
public:
    struct Limits {
        double clientLogLinesPerSecond = 10;
        double clientLogBurst = 50;
        double hostLogLinesPerSecond = 1;
        double hostLogBurst = 10;
        // Host-log lines over every address together.
        double allHostLogLinesPerSecond = 5;
        double allHostLogBurst = 20;
        // Addresses remembered; beyond them the addresses not yet known share one allowance.
        std::size_t maximumAddresses = 1024;
    };

    // Where one message goes; the counts are the lines of its address each log left out before it.
    struct Admission {
        bool toClientLog = false;
        std::uint64_t clientLogLeftOut = 0;
        bool toHostLog = false;
        std::uint64_t hostLogLeftOut = 0;
    };

    explicit ClientLogThrottle(std::shared_ptr<runtime::Clock> clock);
    ClientLogThrottle(std::shared_ptr<runtime::Clock> clock, Limits limits);

    Admission admit(const std::string& address);

private:
    // Lines that may be written now, refilled at a steady rate up to a burst.
    struct Bucket {
        double tokens = 0;
        runtime::Clock::TimePoint refilledAt;

        void refill(runtime::Clock::TimePoint now, double perSecond, double burst);
    };

    struct Allowance {
        Bucket clientLog;
        std::uint64_t clientLogLeftOut = 0;
        Bucket hostLog;
        std::uint64_t hostLogLeftOut = 0;
    };

    Allowance& allowanceFor(const std::string& address, runtime::Clock::TimePoint now);

    const std::shared_ptr<runtime::Clock> clock_;
    const Limits limits_;
    std::mutex lock_;
    // Guarded by lock_.
    std::map<std::string, Allowance> allowances_;
    Bucket allHostLog_;
};

} // namespace orvant
