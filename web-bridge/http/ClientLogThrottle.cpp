/*
 * Decides by token buckets which lines reach the client log and the host's log. Each admit call
 * finds the address's allowance, refills its buckets for the time passed, and spends one token per
 * log written to. One further bucket, shared by all addresses, also limits the host's log.
 */
#include "web-bridge/http/ClientLogThrottle.h"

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
    , limits_(limits)
    , allHostLog_{.tokens = limits_.allHostLogBurst, .refilledAt = clock_->now()} {}

// At 10 tokens a second and a burst of 50, an empty bucket holds 25 after 2.5 seconds and is full
// after 5.
void ClientLogThrottle::Bucket::refill(runtime::Clock::TimePoint now, double perSecond, double burst) {
    const double elapsed = std::chrono::duration<double>(now - refilledAt).count();
    tokens = std::min(burst, tokens + elapsed * perSecond);
    refilledAt = now;
}

// Call with lock_ held; the reference points into the map.
ClientLogThrottle::Allowance& ClientLogThrottle::allowanceFor(const std::string& address,
                                                              runtime::Clock::TimePoint now) {
    auto known = allowances_.find(address);
    if (known != allowances_.end())
        return known->second;
    // Old entries are swept only when the map is full. Each admit refills clientLog, so its
    // refilledAt tells when the address was last heard.
    if (allowances_.size() >= limits_.maximumAddresses)
        std::erase_if(allowances_, [now](const auto& entry) {
            return now - entry.second.clientLog.refilledAt > forgetAfter;
        });
    // The shared entry may take the map one past the maximum. Once it exists, try_emplace leaves
    // its tokens as they are.
    const std::string& key = allowances_.size() < limits_.maximumAddresses ? address : othersKey;
    auto [entry, made] = allowances_.try_emplace(key);
    if (made) {
        entry->second.clientLog = {.tokens = limits_.clientLogBurst, .refilledAt = now};
        entry->second.hostLog = {.tokens = limits_.hostLogBurst, .refilledAt = now};
    }
    return entry->second;
}

ClientLogThrottle::Admission ClientLogThrottle::admit(const std::string& address) {
    const runtime::Clock::TimePoint now = clock_->now();
    Admission admission;
    std::lock_guard guard(lock_);
    Allowance& allowance = allowanceFor(address, now);

    allowance.clientLog.refill(now, limits_.clientLogLinesPerSecond, limits_.clientLogBurst);
    if (allowance.clientLog.tokens >= 1) {
        allowance.clientLog.tokens -= 1;
        admission.toClientLog = true;
        admission.clientLogLeftOut = std::exchange(allowance.clientLogLeftOut, 0);
    } else {
        ++allowance.clientLogLeftOut;
    }

    allowance.hostLog.refill(now, limits_.hostLogLinesPerSecond, limits_.hostLogBurst);
    allHostLog_.refill(now, limits_.allHostLogLinesPerSecond, limits_.allHostLogBurst);
    // Both buckets must hold a token before either is spent, so a refused line costs neither.
    // Twelve lines at once from a new address get 10 through, and the next one admitted reports 2
    // left out.
    if (allowance.hostLog.tokens >= 1 && allHostLog_.tokens >= 1) {
        allowance.hostLog.tokens -= 1;
        allHostLog_.tokens -= 1;
        admission.toHostLog = true;
        admission.hostLogLeftOut = std::exchange(allowance.hostLogLeftOut, 0);
    } else {
        ++allowance.hostLogLeftOut;
    }
    return admission;
}

} // namespace orvant
