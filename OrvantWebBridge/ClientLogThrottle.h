#pragma once

#include "platform/runtime/Clock.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// How much of what browsers send to the log route is written, by source address: into the client log a
// burst and then a steady rate of lines, into the host's log one line a second per address and a few a
// second in all. What is left out is counted, and the next line written for that address says how many.
class ClientLogThrottle {
public:
    struct Limits {
        double clientLogLinesPerSecond = 10;
        double clientLogBurst = 50;
        std::chrono::nanoseconds hostLogInterval = std::chrono::seconds(1);
        // Host-log lines a second over every address together.
        int hostLogLinesPerSecond = 5;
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
    struct Allowance {
        double clientLogTokens = 0;
        runtime::Clock::TimePoint refilledAt;
        std::uint64_t clientLogLeftOut = 0;
        std::optional<runtime::Clock::TimePoint> hostLogAt;
        std::uint64_t hostLogLeftOut = 0;
    };

    Allowance& allowanceFor(const std::string& address, runtime::Clock::TimePoint now);

    const std::shared_ptr<runtime::Clock> clock_;
    const Limits limits_;
    std::mutex lock_;
    // Guarded by lock_.
    std::map<std::string, Allowance> allowances_;
    runtime::Clock::TimePoint hostLogSecond_{};
    int hostLogLinesThisSecond_ = 0;
};

} // namespace orvant
