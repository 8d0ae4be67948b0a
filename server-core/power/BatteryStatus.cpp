/*
 * Turns the kernel's power-supply readings into a single status, converts that status and the
 * sleep policy to and from their text forms, and decides whether a given status should keep the
 * machine awake. A reading that fails, or finds no usable supply, becomes the default status,
 * which the decision treats like mains power. The functions share no state, so a caller passes a
 * fresh reading into the decision each time.
 */
#include "server-core/power/BatteryStatus.h"

#include "platform/power/PowerSupplies.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace orvant {
namespace {

// Parsing searches with the same rawValue that writes the text, so both directions agree. A new
// enum value must also join its array, or its text is written but never parsed. The match is
// exact, and unknown text gives nullopt.
template <class Value, std::size_t Count>
std::optional<Value> caseFor(const std::array<Value, Count>& cases, std::string_view raw) {
    for (Value candidate : cases)
        if (rawValue(candidate) == raw)
            return candidate;
    return std::nullopt;
}

} // namespace

std::string_view rawValue(PowerSourceType type) {
    switch (type) {
    case PowerSourceType::acPower:
        return "acPower";
    case PowerSourceType::battery:
        return "battery";
    case PowerSourceType::unknown:
        break;
    }
    return "unknown";
}

std::optional<PowerSourceType> powerSourceTypeFromRawValue(std::string_view raw) {
    return caseFor(allPowerSourceTypes, raw);
}

std::string_view rawValue(BatterySleepPolicy policy) {
    switch (policy) {
    case BatterySleepPolicy::allowSleep:
        return "allowSleep";
    case BatterySleepPolicy::keepAwakeAboveThreshold:
        return "threshold";
    case BatterySleepPolicy::keepAwake:
        break;
    }
    return "keepAwake";
}

std::optional<BatterySleepPolicy> batterySleepPolicyFromRawValue(std::string_view raw) {
    return caseFor(allBatterySleepPolicies, raw);
}

void to_json(nlohmann::json& json, const BatteryStatus& status) {
    json = nlohmann::json{{"isPresent", status.isPresent},
                          {"isCharging", status.isCharging},
                          {"currentPercent", status.currentPercent},
                          {"powerSource", rawValue(status.powerSource)}};
}

void from_json(const nlohmann::json& json, BatteryStatus& status) {
    // Checked before `status` is assigned, so an unknown source throws and leaves the caller's
    // value as it was.
    auto source = powerSourceTypeFromRawValue(json.at("powerSource").get<std::string>());
    if (!source)
        throw nlohmann::json::other_error::create(501, "unknown power source", &json);
    status = BatteryStatus{json.at("isPresent").get<bool>(), json.at("isCharging").get<bool>(),
                           json.at("currentPercent").get<int>(), *source};
}

BatteryStatus queryBatteryStatus(const std::filesystem::path& root) {
    const auto snapshot = power::readPowerSupplies(root);
    if (!snapshot)
        return BatteryStatus{};
    // The first match in list order wins; a supply not flagged as a battery still counts if it
    // reports a capacity.
    const auto chosen =
        std::find_if(snapshot->supplies.begin(), snapshot->supplies.end(), [](const auto& supply) {
            return supply.isPresent && (supply.isBattery || supply.currentCapacity.has_value());
        });
    if (chosen == snapshot->supplies.end())
        return BatteryStatus{};
    // A missing value counts as 100, so a battery reporting neither figure reads as full.
    const long current = chosen->currentCapacity.value_or(100);
    const long maximum = chosen->maximumCapacity.value_or(100);
    long percent = current;
    // The fraction is cut off, not rounded: 2 of 3 gives 66. A maximum of 0 or less skips the
    // division and leaves the raw reading unclamped.
    if (maximum > 0)
        percent = std::clamp(
            static_cast<long>(static_cast<double>(current) / static_cast<double>(maximum) * 100.0), 0L, 100L);
    return BatteryStatus{true, chosen->isCharging, static_cast<int>(percent),
                         snapshot->onMains ? PowerSourceType::acPower : PowerSourceType::battery};
}

bool shouldPreventSleep(const BatteryStatus& battery, bool preventOnAC, BatterySleepPolicy batteryPolicy,
                        int batteryThresholdPercent) {
    // A present battery whose source is unknown goes on to the battery policy below.
    if (!battery.isPresent || battery.powerSource == PowerSourceType::acPower)
        return preventOnAC;
    switch (batteryPolicy) {
    case BatterySleepPolicy::allowSleep:
        return false;
    case BatterySleepPolicy::keepAwake:
        return true;
    case BatterySleepPolicy::keepAwakeAboveThreshold:
        break;
    }
    // With a threshold of 20, a charge of 21 keeps the machine awake and 20 lets it sleep.
    return battery.currentPercent > batteryThresholdPercent;
}

} // namespace orvant
