/*
 * Names where the machine draws its power and converts the values to and from strings; a string
 * can yield no value.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvant {

enum class PowerSourceType { acPower, battery, unknown };

constexpr std::array<PowerSourceType, 3> allPowerSourceTypes{
    PowerSourceType::acPower, PowerSourceType::battery, PowerSourceType::unknown};

std::string_view rawValue(PowerSourceType type);
std::optional<PowerSourceType> powerSourceTypeFromRawValue(std::string_view raw);

} // namespace orvant
