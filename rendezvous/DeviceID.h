#pragma once

#include "edition/LicensingEdition.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace orvant {

// The nine-digit number by which viewers on the internet address this host. It is never stored: every
// `current()` derives it anew from the machine identifier (HWIDProvider), the edition and developer mode,
// so the two editions and a developer build on one machine each have their own.
class DeviceID {
public:
    static constexpr std::uint64_t lowest = 100000000;
    static constexpr std::uint64_t highest = 999999999;

    // Keeps 100000000 to 999999999; any other value becomes value mod 900000000 + 100000000.
    explicit DeviceID(std::uint64_t rawNumber);

    std::uint64_t rawNumber() const { return rawNumber_; }
    // The nine digits ("%09llu"), as relay messages, grants, the relay proof and the public links carry them.
    std::string plainString() const;
    // Three groups of three digits joined by single blanks, as the user sees it ("294 414 422").
    std::string formatted() const;

    // SHA-256 of the lower-cased HWIDProvider::normalizeHWID of `text`; its first 8 bytes, big-endian,
    // mod 900000000 + 100000000.
    static DeviceID compute(std::string_view text);
    // The ID of `machineIdentifier` in `edition`: "_global" is appended outside the ru edition, then "_dev"
    // in developer mode, before `compute`.
    static DeviceID forMachine(std::string_view machineIdentifier, LicensingEdition edition,
                               bool developerMode);
    // This host's ID for the active edition and developer mode. Never fails; any thread.
    static DeviceID current();

    // A typed or pasted ID: only its number characters count, and they must be exactly nine ASCII digits
    // ("294 414 422", "294-414-422"); the number then goes through the constructor. Nothing otherwise.
    static std::optional<DeviceID> parse(std::string_view text);

    friend bool operator==(const DeviceID&, const DeviceID&) = default;
    friend std::ostream& operator<<(std::ostream& out, const DeviceID& id) { return out << id.formatted(); }

private:
    std::uint64_t rawNumber_;
};

} // namespace orvant

template <> struct std::hash<orvant::DeviceID> {
    std::size_t operator()(const orvant::DeviceID& id) const noexcept {
        return std::hash<std::uint64_t>()(id.rawNumber());
    }
};
