#pragma once

#include "edition/AppEditionConfig.h"
#include "edition/AppLanguage.h"
#include "platform/system/SettingsStore.h"
#include "server-core/power/BatterySleepPolicy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// The keys the application model keeps its settings under. The edition word in a key is "ru" or
// "global", so both editions on one machine keep their own names, ports and switches.
struct ModelSettingsKeys {
    static constexpr std::string_view captureServerCursor = "orvant.server.captureServerCursor";
    static constexpr std::string_view preventSleepWhileRunning = "orvant.server.preventSleepWhileRunning";
    static constexpr std::string_view preventSleepOnAC = "orvant.server.sleep.preventOnAC";
    static constexpr std::string_view preventDisplaySleep = "orvant.server.sleep.preventDisplay";
    static constexpr std::string_view batteryPolicy = "orvant.server.sleep.batteryPolicy";
    static constexpr std::string_view batteryThresholdPercent = "orvant.server.sleep.batteryThresholdPercent";
    static constexpr std::string_view webAccessEnabled = "orvant.server.webAccessEnabled";
    static constexpr std::string_view isCustomIP = "orvant.server.isCustomIP";
    static constexpr std::string_view customIP = "orvant.server.customIP";
    static constexpr std::string_view selectedInterfaceId = "orvant.server.selectedInterfaceId";
    static constexpr std::string_view hasPromptedInitialAccessibility = "hasPromptedInitialAccessibility";

    explicit ModelSettingsKeys(LicensingEdition edition);

    std::string serviceName;
    std::string httpPort;
    std::string httpsPort;
    std::string allowConnectByID;
    std::string language;
};

// What the model starts with, read from the settings with every default and range rule applied.
struct RestoredSettings {
    std::string serviceName;
    bool captureServerCursor = false;
    bool preventSleepWhileRunning = true;
    bool preventSleepOnAC = true;
    bool preventDisplaySleepWhileRunning = false;
    BatterySleepPolicy batterySleepPolicy = BatterySleepPolicy::keepAwakeAboveThreshold;
    int batteryThresholdPercent = 20;
    bool webAccessEnabled = true;
    bool allowConnectByID = true;
    std::uint16_t webPort = 0;
    std::uint16_t webHttpsPort = 0;
    bool isCustomIP = false;
    std::string customIP;
    std::optional<std::string> selectedInterfaceId;
    AppLanguage language = AppLanguage::english;
};

// The service name used while none is stored: the computer's name (or "Orvant Server" when it has none)
// with " (RU)" or " (Global)".
std::string defaultServiceName(LicensingEdition edition, std::string_view computerName);

// The start language: always Russian in the ru edition; in the global edition the stored code, English
// for an absent or unknown one and for "ru".
AppLanguage startLanguage(LicensingEdition edition, std::optional<std::string_view> storedCode);

// A stored port outside 1024...65535 (or none) gives `fallback`.
std::uint16_t storedPortOr(const system::SettingsStore& settings, std::string_view key, std::uint16_t fallback);

// A Boolean stored as such, or as a number (non-zero is true); anything else gives `fallback`.
bool storedBooleanOr(const system::SettingsStore& settings, std::string_view key, bool fallback);

RestoredSettings restoreSettings(const system::SettingsStore& settings, const AppEditionConfig& edition,
                                 std::string_view computerName);

} // namespace orvant
