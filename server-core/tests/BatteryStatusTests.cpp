/*
 * Checks how battery state is read from the kernel's power supply files, how it decides whether to
 * keep the machine awake, and how it is written as strings and JSON. The reading test builds a
 * fake supply folder for each case and compares the complete status. The decision test needs no
 * files: it starts from statuses made by hand, so the two steps can fail independently.
 */
#include "server-core/power/BatteryStatus.h"
#include "server-core/tests/FakeSysfs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace orvant {
namespace {

TEST(BatteryStatusTest, ReadsTheKernelsPowerSupplies) {
    const Supply mainsOnline{{"type", "Mains"}, {"online", "1"}};
    const Supply mainsOffline{{"type", "Mains"}, {"online", "0"}};
    struct Case {
        const char* name;
        std::map<std::string, Supply> supplies;
        BatteryStatus expected;
    };
    // The expected values are present, charging, percent and source. The percentage is the current
    // level over the full one: 4500 of 5000 gives 90, and 5200 of 5000 gives 104, clamped to 100.
    // With a full level of zero there is no division and no clamp, so 4500 comes through as it is.
    // A supply with neither energy nor charge uses its capacity, and a missing "present" file
    // counts as present.
    const std::vector<Case> cases{
        {"no supplies", {}, {false, false, 100, PowerSourceType::acPower}},
        {"mains only", {{"AC", mainsOnline}}, {false, false, 100, PowerSourceType::acPower}},
        {"energy 4500 of 5000",
         {{"AC", mainsOffline},
          {"BAT0",
           {{"type", "Battery"},
            {"present", "1"},
            {"energy_now", "4500"},
            {"energy_full", "5000"},
            {"status", "Discharging"}}}},
         {true, false, 90, PowerSourceType::battery}},
        {"a zero maximum gives the raw value",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "4500"}, {"energy_full", "0"}}}},
         {true, false, 4500, PowerSourceType::battery}},
        {"charge and charging on mains",
         {{"AC", mainsOnline},
          {"BAT1",
           {{"type", "Battery"}, {"charge_now", "1000"}, {"charge_full", "4000"}, {"status", "Charging"}}}},
         {true, true, 25, PowerSourceType::acPower}},
        {"more energy than the full mark is clamped",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "5200"}, {"energy_full", "5000"}}}},
         {true, false, 100, PowerSourceType::battery}},
        {"a battery that is not present, and a mouse's battery",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "50"}}},
          {"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}}}},
         {false, false, 100, PowerSourceType::acPower}},
        {"the first battery in name order",
         {{"BAT1", {{"type", "Battery"}, {"capacity", "30"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "70"}}}},
         {true, false, 70, PowerSourceType::battery}},
    };
    for (const auto& c : cases) {
        FakeSysfs sysfs(c.supplies);
        EXPECT_EQ(queryBatteryStatus(sysfs.root()), c.expected) << c.name;
    }
    // A folder that does not exist gives the same result as one without supplies: no battery, on
    // mains, 100 percent.
    EXPECT_EQ(queryBatteryStatus("/nonexistent/orvant-power-supply"),
              (BatteryStatus{false, false, 100, PowerSourceType::acPower}));
}

TEST(BatteryStatusTest, TheSleepDecision) {
    // 21 and 20 lie on either side of the threshold of 20 passed below; the level must be above
    // it, so exactly 20 allows sleep.
    const BatteryStatus onBattery21{true, false, 21, PowerSourceType::battery};
    const BatteryStatus onBattery20{true, false, 20, PowerSourceType::battery};
    const BatteryStatus unknownSource{true, false, 50, PowerSourceType::unknown};
    const BatteryStatus chargingOnMains{true, true, 5, PowerSourceType::acPower};
    const BatteryStatus noBattery{false, false, 100, PowerSourceType::acPower};
    const BatteryStatus noBatteryUnknown{false, false, 0, PowerSourceType::unknown};
    struct Case {
        BatteryStatus battery;
        bool preventOnAC;
        BatterySleepPolicy policy;
        bool expected;
    };
    using enum BatterySleepPolicy;
    // On mains only `preventOnAC` decides, so a battery at 5 percent stays awake even under
    // allowSleep. On battery only the policy decides. An unknown source counts as battery when one
    // is present, so 50 passes the threshold, and as mains when there is none, even at 0 percent.
    const std::vector<Case> cases{
        {onBattery21, false, keepAwakeAboveThreshold, true},
        {onBattery20, true, keepAwakeAboveThreshold, false},
        {onBattery20, false, keepAwake, true},
        {onBattery21, true, allowSleep, false},
        {unknownSource, false, keepAwakeAboveThreshold, true},
        {chargingOnMains, true, allowSleep, true},
        {chargingOnMains, false, keepAwake, false},
        {noBattery, true, allowSleep, true},
        {noBattery, false, keepAwake, false},
        {noBatteryUnknown, true, allowSleep, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldPreventSleep(c.battery, c.preventOnAC, c.policy, 20), c.expected)
            << c.battery.currentPercent << "% " << rawValue(c.battery.powerSource) << " "
            << rawValue(c.policy);
}

TEST(BatteryStatusTest, RawValuesAndJson) {
    // The round trip alone would pass with other strings too, so the next check pins one of them.
    for (auto policy : allBatterySleepPolicies)
        EXPECT_EQ(batterySleepPolicyFromRawValue(rawValue(policy)), policy);
    EXPECT_EQ(rawValue(BatterySleepPolicy::keepAwakeAboveThreshold), "threshold");
    EXPECT_EQ(batterySleepPolicyFromRawValue("sleep"), std::nullopt);
    for (auto type : allPowerSourceTypes)
        EXPECT_EQ(powerSourceTypeFromRawValue(rawValue(type)), type);

    // Charging while on battery is deliberate here: the fields are stored as given, and neither is
    // derived from the other.
    const BatteryStatus status{true, true, 42, PowerSourceType::battery};
    const nlohmann::json json = status;
    // Comparing parsed JSON instead of text keeps key order and spacing out of the result.
    EXPECT_EQ(json,
              nlohmann::json::parse(
                  R"({"isPresent":true,"isCharging":true,"currentPercent":42,"powerSource":"battery"})"));
    EXPECT_EQ(json.get<BatteryStatus>(), status);
}

} // namespace
} // namespace orvant
