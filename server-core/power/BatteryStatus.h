#pragma once

#include "server-core/power/BatterySleepPolicy.h"
#include "server-core/power/PowerSourceType.h"

#include <filesystem>
#include <nlohmann/json_fwd.hpp>

namespace orvant {

// One reading of the power source and the battery.
struct BatteryStatus {
    bool isPresent = false;
    bool isCharging = false;
    int currentPercent = 100; // 0 to 100, except a battery with no known maximum gives its raw reading
    PowerSourceType powerSource = PowerSourceType::acPower;

    friend bool operator==(const BatteryStatus&, const BatteryStatus&) = default;
};

// {"isPresent", "isCharging", "currentPercent", "powerSource"}, the source as its raw value.
void to_json(nlohmann::json& json, const BatteryStatus& status);
void from_json(const nlohmann::json& json, BatteryStatus& status);

// The current reading from the kernel's power supplies (`root` for tests); never fails, never cached.
BatteryStatus queryBatteryStatus(const std::filesystem::path& root = "/sys/class/power_supply");

// Whether the standby set keeps the machine awake now: on battery the battery policy decides (the
// threshold is exclusive), otherwise `preventOnAC`. Pure; the threshold is taken as given.
bool shouldPreventSleep(const BatteryStatus& battery, bool preventOnAC, BatterySleepPolicy batteryPolicy,
                        int batteryThresholdPercent);

} // namespace orvant
