#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvant {

// What the standby set does on battery power.
enum class BatterySleepPolicy {
    allowSleep,              // the machine may sleep
    keepAwakeAboveThreshold, // awake while the charge is above the threshold
    keepAwake,               // awake
};

constexpr std::array<BatterySleepPolicy, 3> allBatterySleepPolicies{
    BatterySleepPolicy::allowSleep, BatterySleepPolicy::keepAwakeAboveThreshold,
    BatterySleepPolicy::keepAwake};

// "allowSleep", "threshold", "keepAwake": the values the settings store.
std::string_view rawValue(BatterySleepPolicy policy);
std::optional<BatterySleepPolicy> batterySleepPolicyFromRawValue(std::string_view raw);

} // namespace orvant
