#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvant::power {

// One power supply of the machine as the kernel describes it.
struct PowerSupply {
    std::string name;
    bool isBattery = false; // a battery that powers the machine (not a peripheral's)
    bool isPresent = false;
    std::optional<long> currentCapacity; // with maximumCapacity: percent, energy or charge
    std::optional<long> maximumCapacity;
    bool isCharging = false;
};

struct PowerSupplySnapshot {
    bool onMains = false;              // a mains, USB or wireless supply is online
    std::vector<PowerSupply> supplies; // in name order, peripherals' batteries left out
};

// Reads /sys/class/power_supply (or `root`, for tests); none when the folder cannot be listed.
std::optional<PowerSupplySnapshot>
readPowerSupplies(const std::filesystem::path& root = "/sys/class/power_supply");

} // namespace orvant::power
