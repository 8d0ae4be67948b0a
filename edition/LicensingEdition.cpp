/*
 * Turns an edition into its raw string and back, also through JSON, with one array behind both
 * directions.
 */
#include "edition/LicensingEdition.h"

#include "edition/RawValueLookup.h"

#include <nlohmann/json.hpp>

namespace orvant {

namespace {

// In case order.
constexpr std::array<std::string_view, 2> rawValues{"global", "ru"};

} // namespace

std::string_view rawValue(LicensingEdition edition) {
    // The enumerator's value is the index, so the array has to follow the enum; at() throws for a
    // value outside it.
    return rawValues.at(static_cast<std::size_t>(edition));
}

std::optional<LicensingEdition> licensingEditionFromRawValue(std::string_view raw) {
    return caseForRawValue(allLicensingEditions, raw);
}

void to_json(nlohmann::json& json, LicensingEdition edition) {
    json = rawValue(edition);
}

void from_json(const nlohmann::json& json, LicensingEdition& edition) {
    // get_ref itself throws type_error when the JSON is not a string.
    const auto decoded = licensingEditionFromRawValue(json.get_ref<const std::string&>());
    if (!decoded) {
        throw nlohmann::json::type_error::create(302, "unknown licensing edition", &json);
    }
    edition = *decoded;
}

} // namespace orvant
