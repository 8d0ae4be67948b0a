/*
 * Reads one folder per power supply and builds a snapshot from the small text files in it. A
 * missing or unreadable file is not an error: the code picks a default or leaves the field empty.
 * Mains-like supplies only set onMains, while the rest, bar peripherals' batteries, become entries
 * in the list.
 */
#include "platform/power/PowerSupplies.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace orvant::power {
namespace {

std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name) {
    std::ifstream in(supply / name);
    std::string value;
    if (!in || !std::getline(in, value))
        return std::nullopt;
    // Trailing blanks go; for a line of blanks only, npos + 1 wraps to 0 and the whole text is
    // erased.
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    return value;
}

std::optional<long> number(const std::filesystem::path& supply, const char* name) {
    auto text = attribute(supply, name);
    long value = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc{})
        return std::nullopt;
    return value;
}

// The kernel gives a percentage, or energy (µWh) or charge (µAh) now and when full.
void readCapacity(const std::filesystem::path& supply, PowerSupply& result) {
    if (auto percent = number(supply, "capacity")) {
        result.currentCapacity = percent;
        result.maximumCapacity = 100;
        return;
    }
    // The first pair with a readable current value wins, even if its full value is missing, so
    // energy and charge are never mixed. The raw numbers are kept: 30000000 now and 50000000 full
    // mean a battery at 60 percent.
    for (auto [now, full] :
         {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        if (auto current = number(supply, now)) {
            result.currentCapacity = current;
            result.maximumCapacity = number(supply, full);
            return;
        }
    }
}

} // namespace

std::optional<PowerSupplySnapshot> readPowerSupplies(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error)
        return std::nullopt;
    PowerSupplySnapshot snapshot;
    for (const auto& entry : entries) {
        const std::filesystem::path supply = entry.path();
        const std::string type = attribute(supply, "type").value_or("");
        if (type == "Mains" || type == "USB" || type == "Wireless") {
            // One online supply is enough; a later one that is offline doesn't undo it.
            snapshot.onMains = snapshot.onMains || number(supply, "online").value_or(0) == 1;
            continue;
        }
        if (attribute(supply, "scope").value_or("") == "Device")
            continue; // a mouse's or a headset's battery
        PowerSupply result;
        result.name = supply.filename().string();
        result.isBattery = type == "Battery";
        // A supply without a present file counts as present.
        result.isPresent = number(supply, "present").value_or(1) == 1;
        result.isCharging = attribute(supply, "status").value_or("") == "Charging";
        readCapacity(supply, result);
        snapshot.supplies.push_back(std::move(result));
    }
    std::sort(snapshot.supplies.begin(), snapshot.supplies.end(),
              [](const PowerSupply& a, const PowerSupply& b) { return a.name < b.name; });
    return snapshot;
}

} // namespace orvant::power
