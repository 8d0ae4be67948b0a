#include "OrvantWebBridge/ClientLogThrottle.h"

#include <algorithm>

namespace orvant {

namespace {
// An address not heard from for this long starts afresh, and may be forgotten to make room.
constexpr std::chrono::seconds forgetAfter{60};
// The key of the allowance the addresses beyond the remembered ones share.
const std::string othersKey = "*";
} // namespace

ClientLogThrottle::ClientLogThrottle(std::shared_ptr<runtime::Clock> clock)
    : ClientLogThrottle(std::move(clock), Limits{}) {}

ClientLogThrottle::ClientLogThrottle(std::shared_ptr<runtime::Clock> clock, Limits limits)
    : clock_(std::move(clock))
    , limits_(limits) {}

ClientLogThrottle::Allowance& ClientLogThrottle::allowanceFor(const std::string& address,
                                                             runtime::Clock::TimePoint now) {
    auto known = allowances_.find(address);
    if (known != allowances_.end())
        return known->second;
    if (allowances_.size() >= limits_.maximumAddresses)
        std::erase_if(allowances_, [now](const auto& entry) { return now - entry.second.refilledAt > forgetAfter; });
    const std::string& key = allowances_.size() < limits_.maximumAddresses ? address : othersKey;
    auto [entry, made] = allowances_.try_emplace(key);
    if (made) {
        entry->second.clientLogTokens = limits_.clientLogBurst;
        entry->second.refilledAt = now;
    }
    return entry->second;
}

ClientLogThrottle::Admission ClientLogThrottle::admit(const std::string& address) {
    const runtime::Clock::TimePoint now = clock_->now();
    Admission admission;
    std::lock_guard guard(lock_);
    Allowance& allowance = allowanceFor(address, now);

    const double elapsed = std::chrono::duration<double>(now - allowance.refilledAt).count();
    allowance.clientLogTokens =
        std::min(limits_.clientLogBurst, allowance.clientLogTokens + elapsed * limits_.clientLogLinesPerSecond);
    allowance.refilledAt = now;
    if (allowance.clientLogTokens >= 1) {
        allowance.clientLogTokens -= 1;
        admission.toClientLog = true;
        admission.clientLogLeftOut = std::exchange(allowance.clientLogLeftOut, 0);
    } else {
        ++allowance.clientLogLeftOut;
    }

    if (now - hostLogSecond_ >= std::chrono::seconds(1)) {
        hostLogSecond_ = now;
        hostLogLinesThisSecond_ = 0;
    }
    const bool addressMayWrite = !allowance.hostLogAt || now - *allowance.hostLogAt >= limits_.hostLogInterval;
    if (addressMayWrite && hostLogLinesThisSecond_ < limits_.hostLogLinesPerSecond) {
        ++hostLogLinesThisSecond_;
        allowance.hostLogAt = now;
        admission.toHostLog = true;
        admission.hostLogLeftOut = std::exchange(allowance.hostLogLeftOut, 0);
    } else {
        ++allowance.hostLogLeftOut;
    }
    return admission;
}

} // namespace orvant
