#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace orvant {

// The edition the host runs as; it is fixed once at start.
enum class LicensingEdition {
    global,
    ru,
};

inline constexpr std::array<LicensingEdition, 2> allLicensingEditions{LicensingEdition::global,
                                                                      LicensingEdition::ru};

// The edition this application is made for.
inline constexpr LicensingEdition compiledLicensingEdition = LicensingEdition::ru;

std::string_view rawValue(LicensingEdition edition);

// Exactly "global" or "ru", case-sensitive; anything else gives none.
std::optional<LicensingEdition> licensingEditionFromRawValue(std::string_view raw);

// JSON carries the raw value; decoding any other value fails with nlohmann::json::type_error.
void to_json(nlohmann::json& json, LicensingEdition edition);
void from_json(const nlohmann::json& json, LicensingEdition& edition);

} // namespace orvant
