/*
 * Reads the model's start settings from the store and replaces what is absent or out of range with
 * a default. restoreSettings() builds the edition's keys, then reads each setting through a small
 * helper that holds its rule. The store is only read: a default that is applied here is not
 * written back, so a bad stored value stays there and is judged again at the next start.
 */
#include "server-app/model/ModelSettings.h"

namespace orvant {

namespace {

constexpr int minimumThreshold = 5;
constexpr int maximumThreshold = 100;
constexpr int defaultThreshold = 20;
// The bounds are 64-bit so that a stored number is checked before it is narrowed. Narrowed first,
// 70000 would become 4464 and pass as a valid port.
constexpr std::int64_t lowestPort = 1024;
constexpr std::int64_t highestPort = 65535;

// For the ru edition and "httpPort" this gives "orvant.server.ru.httpPort". Changing the layout
// would leave the values users have already stored unread.
std::string keyOfEdition(LicensingEdition edition, std::string_view name) {
    std::string key = "orvant.server.";
    key += rawValue(edition);
    key += '.';
    key += name;
    return key;
}

} // namespace

// The language key puts the edition last ("orvant.server.language.ru"), unlike the four before it,
// so it can't go through keyOfEdition.
ModelSettingsKeys::ModelSettingsKeys(LicensingEdition edition)
    : serviceName(keyOfEdition(edition, "serviceName"))
    , httpPort(keyOfEdition(edition, "httpPort"))
    , httpsPort(keyOfEdition(edition, "httpsPort"))
    , allowConnectByID(keyOfEdition(edition, "allowConnectByID"))
    , language(std::string("orvant.server.language.") + std::string(rawValue(edition))) {}

// A computer called "Studio" gives "Studio (RU)" in the ru edition and "Studio (Global)" in any
// other.
std::string defaultServiceName(LicensingEdition edition, std::string_view computerName) {
    std::string name = computerName.empty() ? std::string("Orvant Server") : std::string(computerName);
    name += edition == LicensingEdition::ru ? " (RU)" : " (Global)";
    return name;
}

AppLanguage startLanguage(LicensingEdition edition, std::optional<std::string_view> storedCode) {
    if (edition == LicensingEdition::ru) {
        return AppLanguage::russian;
    }
    // An absent code and an unknown one both end up as none here, so one test below covers them.
    auto language = storedCode ? appLanguageFromRawValue(*storedCode) : std::nullopt;
    if (!language || *language == AppLanguage::russian) {
        return AppLanguage::english;
    }
    return *language;
}

// A stored 80 gives the fallback, while 1024 and 65535 are kept. The fallback itself is not
// checked against the range.
std::uint16_t storedPortOr(const system::SettingsStore& settings, std::string_view key, std::uint16_t fallback) {
    auto port = settings.value<std::int64_t>(key);
    if (!port || *port < lowestPort || *port > highestPort) {
        return fallback;
    }
    return static_cast<std::uint16_t>(*port);
}

bool storedBooleanOr(const system::SettingsStore& settings, std::string_view key, bool fallback) {
    if (auto flag = settings.value<bool>(key)) {
        return *flag;
    }
    // Reached only when the store yields no Boolean for the key; then 0 is false and 2 or -1 is
    // true.
    if (auto number = settings.value<double>(key)) {
        return *number != 0;
    }
    return fallback;
}

RestoredSettings restoreSettings(const system::SettingsStore& settings, const AppEditionConfig& edition,
                                 std::string_view computerName) {
    ModelSettingsKeys keys(edition.edition());
    RestoredSettings restored;

    // An empty stored name counts as none, so clearing the name brings back the computer's.
    auto storedName = settings.value<std::string>(keys.serviceName);
    restored.serviceName = storedName && !storedName->empty()
        ? *storedName
        : defaultServiceName(edition.edition(), computerName);

    restored.captureServerCursor = storedBooleanOr(settings, ModelSettingsKeys::captureServerCursor, false);
    restored.preventSleepWhileRunning =
        storedBooleanOr(settings, ModelSettingsKeys::preventSleepWhileRunning, true);
    restored.preventSleepOnAC = storedBooleanOr(settings, ModelSettingsKeys::preventSleepOnAC, true);
    restored.preventDisplaySleepWhileRunning =
        storedBooleanOr(settings, ModelSettingsKeys::preventDisplaySleep, false);

    auto policyText = settings.value<std::string>(ModelSettingsKeys::batteryPolicy);
    // Text that names no known policy is treated like a missing entry.
    auto policy = policyText ? batterySleepPolicyFromRawValue(*policyText) : std::nullopt;
    restored.batterySleepPolicy = policy.value_or(BatterySleepPolicy::keepAwakeAboveThreshold);

    // A missing entry becomes 0, which lies below the minimum, so the range check below also
    // supplies the default. Values are not clamped: 5 and 100 are kept, but 4 and 101 both give
    // 20.
    auto threshold = settings.value<std::int64_t>(ModelSettingsKeys::batteryThresholdPercent).value_or(0);
    restored.batteryThresholdPercent = threshold < minimumThreshold || threshold > maximumThreshold
        ? defaultThreshold
        : static_cast<int>(threshold);

    restored.webAccessEnabled = storedBooleanOr(settings, ModelSettingsKeys::webAccessEnabled, true);
    restored.allowConnectByID = storedBooleanOr(settings, keys.allowConnectByID, true);

    // The edition's ports already carry the offset, which is bounded where it is read so a sum always fits.
    restored.webPort = storedPortOr(settings, keys.httpPort, edition.defaultHttpPort());
    restored.webHttpsPort = storedPortOr(settings, keys.httpsPort, edition.defaultHttpsPort());

    // Read directly, without the second attempt as a number that storedBooleanOr makes.
    restored.isCustomIP = settings.value<bool>(ModelSettingsKeys::isCustomIP).value_or(false);
    restored.customIP = settings.value<std::string>(ModelSettingsKeys::customIP).value_or("");
    restored.selectedInterfaceId = settings.value<std::string>(ModelSettingsKeys::selectedInterfaceId);

    // Kept in a local because the view passed to startLanguage points into it.
    auto code = settings.value<std::string>(keys.language);
    restored.language = startLanguage(edition.edition(),
                                      code ? std::optional<std::string_view>(*code) : std::nullopt);
    return restored;
}

} // namespace orvant
