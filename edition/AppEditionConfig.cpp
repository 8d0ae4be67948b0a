/*
 * Builds the settings of the two editions and holds the process-wide copy that is active. Brand,
 * default language and base ports are constants here, while the URLs come from EditionSettings,
 * loaded once on first use. Readers get a copy of the active settings under a lock, and setEdition
 * replaces the whole value. Developer mode and the port offset are not stored: they are worked out
 * from the environment on each read and applied when a brand name or a port is asked for.
 */
#include "edition/AppEditionConfig.h"

#include "edition/AppLanguage.h"
#include "edition/ApplicationId.h"
#include "edition/EditionConfigError.h"
#include "edition/EditionSettings.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

namespace orvant {

namespace {

struct BasePorts {
    std::uint16_t http;
    std::uint16_t https;
    std::uint16_t control;
    std::uint16_t media;
};

// Filled by position: http, https, control, media. No number is in both sets, so hosts of the two
// editions with the same offset do not compete for a port.
constexpr BasePorts globalPorts{49390, 49393, 49372, 49373};
constexpr BasePorts ruPorts{49380, 49383, 49370, 49371};

// The offset is process-wide and read without the edition lock, so it must suit every edition's ports.
constexpr std::uint16_t largestBasePort =
    std::max({globalPorts.http, globalPorts.https, globalPorts.control, globalPorts.media, ruPorts.http,
              ruPorts.https, ruPorts.control, ruPorts.media});
// The largest base port is 49393, so offsets up to 16142 pass. With 16143 that port would become
// 65536, which wraps to 0 in sixteen bits.
constexpr unsigned largestPortOffset = 65535u - largestBasePort;

constexpr std::uint16_t developerPortOffset = 100;

// Loaded by the first caller and kept for the life of the process, so later edits to the settings
// file or its environment variables have no effect until a restart.
const EditionSettings& settings() {
    static const EditionSettings instance = EditionSettings::load();
    return instance;
}

AppEditionConfig makeConfig(LicensingEdition edition, std::string brandName, bool isLanguagePickerVisible,
                            std::string defaultLanguageCode, BasePorts ports) {
    const EditionEndpoints& endpoints = settings().endpoints(edition);
    return AppEditionConfig(edition, std::move(brandName), endpoints.siteURL(), endpoints.supportURL(),
                            endpoints.rendezvousServerURL(), isLanguagePickerVisible,
                            std::move(defaultLanguageCode), ports.http, ports.https, ports.control,
                            ports.media);
}

// The value starts as the ru settings, so the first access builds those even when the caller is
// about to replace them.
struct CurrentConfig {
    std::mutex lock;
    AppEditionConfig value = AppEditionConfig::ru();
};

CurrentConfig& currentConfig() {
    static CurrentConfig instance;
    return instance;
}

// A variable that is set but empty gives an empty view, not none. The view points into the process
// environment, so use it before anything changes that variable.
std::optional<std::string_view> environment(const char* name) {
    if (const char* value = std::getenv(name); value != nullptr) {
        return std::string_view(value);
    }
    return std::nullopt;
}

// Only `text` is lowered, so `lowerCase` must already be in lower case. The four-iterator form of
// std::equal also compares lengths: "tru" does not match "true".
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A whole decimal number of 0 to 65535 with an optional "+", or "-" before a zero.
std::optional<std::uint16_t> parseUInt16(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps `value` from overflowing however long the text is: it is
        // at most 65535 * 10 + 9 before it is refused. "70000" fails at its fifth digit, while
        // "00005" gives 5.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    // "-0" is accepted as 0 and "-5" is refused.
    if (negative && value != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

void warnOffsetTooLarge(std::uint16_t offset) {
    static std::atomic<bool> warned{false};
    // The exchange returns the old value, so just one caller logs, even when several threads read
    // a port at once.
    if (!warned.exchange(true)) {
        static const Logger logger("local.orvant.server", "AppEditionConfig");
        logger.error("OV_PORT_OFFSET {} would move port {} past 65535; using the default offset", offset,
                     largestBasePort);
    }
}

} // namespace

AppEditionConfig::AppEditionConfig(LicensingEdition edition, std::string brandName, URL siteURL,
                                   URL supportURL, URL rendezvousServerURL, bool isLanguagePickerVisible,
                                   std::string defaultLanguageCode, std::uint16_t defaultHttpPort,
                                   std::uint16_t defaultHttpsPort, std::uint16_t defaultControlPort,
                                   std::uint16_t defaultMediaPort)
    : edition_(edition)
    , baseBrandName_(std::move(brandName))
    , endpoints_(std::move(siteURL), std::move(supportURL), std::move(rendezvousServerURL))
    , isLanguagePickerVisible_(isLanguagePickerVisible)
    , defaultLanguageCode_(std::move(defaultLanguageCode))
    , baseHttpPort_(defaultHttpPort)
    , baseHttpsPort_(defaultHttpsPort)
    , baseControlPort_(defaultControlPort)
    , baseMediaPort_(defaultMediaPort) {
    // Looks at the member because the parameter has already been moved from. Throwing here means
    // no object with an unknown language comes into being.
    if (!appLanguageFromRawValue(defaultLanguageCode_)) {
        throw EditionConfigError(EditionConfigError::Case::unknownLanguageCode);
    }
}

const AppEditionConfig& AppEditionConfig::global() {
    static const AppEditionConfig instance =
        makeConfig(LicensingEdition::global, "Tolvane Server", true, "en", globalPorts);
    return instance;
}

const AppEditionConfig& AppEditionConfig::ru() {
    static const AppEditionConfig instance =
        makeConfig(LicensingEdition::ru, "Brasken Сервер RU", false, "ru", ruPorts);
    return instance;
}

AppEditionConfig AppEditionConfig::current() {
    CurrentConfig& current = currentConfig();
    // The returned copy is made before the guard is released, so a concurrent setCurrent cannot
    // change the strings halfway through.
    std::lock_guard guard(current.lock);
    return current.value;
}

void AppEditionConfig::setCurrent(AppEditionConfig config) {
    CurrentConfig& current = currentConfig();
    std::lock_guard guard(current.lock);
    current.value = std::move(config);
}

void AppEditionConfig::setEdition(LicensingEdition edition) {
    // The chosen settings are built and copied into the argument before setCurrent takes the lock,
    // so only a move happens under it.
    setCurrent(edition == LicensingEdition::ru ? ru() : global());
}

const std::array<URL, 2>& AppEditionConfig::allRendezvousServerURLs() {
    static const std::array<URL, 2> urls{ru().rendezvousServerURL(), global().rendezvousServerURL()};
    return urls;
}

const std::vector<URL>& AppEditionConfig::configuredRendezvousServerURLs() {
    // Filtered once, keeping the order ru, then global. With the built-in hosts alone both URLs
    // fall under ".example", so the list is empty.
    static const std::vector<URL> urls = [] {
        std::vector<URL> configured;
        for (const URL& url : allRendezvousServerURLs())
            if (!isPlaceholderURL(url))
                configured.push_back(url);
        return configured;
    }();
    return urls;
}

const std::string& AppEditionConfig::relayProofLabel() {
    return settings().relayProofLabel();
}

const std::optional<std::filesystem::path>& AppEditionConfig::relayCertificateAuthorityFile() {
    return settings().relayCertificateAuthorityFile();
}

bool AppEditionConfig::isDevMode() {
    return isDevMode(applicationId());
}

bool AppEditionConfig::isDevMode(std::string_view applicationId) {
    // The variable can only switch developer mode on. "0" or any other text falls through to the
    // id, so an id ending in ".dev" stays in developer mode.
    if (const auto value = environment("OV_DEV_MODE");
        value && (*value == "1" || equalsIgnoringCase(*value, "true"))) {
        return true;
    }
    return applicationId.ends_with(".dev");
}

std::uint16_t AppEditionConfig::portOffset() {
    // A valid number wins over developer mode: "0" gives 0 there, not 100. An empty, unparseable
    // or too large value falls through to the default at the end.
    if (const auto value = environment("OV_PORT_OFFSET"); value && !value->empty()) {
        if (const auto offset = parseUInt16(*value)) {
            if (*offset <= largestPortOffset) {
                return *offset;
            }
            warnOffsetTooLarge(*offset);
        }
    }
    return isDevMode() ? developerPortOffset : 0;
}

std::string AppEditionConfig::brandName() const {
    return isDevMode() ? "[DEV] " + baseBrandName_ : baseBrandName_;
}

std::uint16_t AppEditionConfig::defaultHttpPort() const {
    // For both editions' own ports the sum fits sixteen bits, because portOffset() never exceeds
    // 16142: 49390 + 16142 is 65532. The other three port getters rely on the same bound.
    return static_cast<std::uint16_t>(baseHttpPort_ + portOffset());
}

std::uint16_t AppEditionConfig::defaultHttpsPort() const {
    return static_cast<std::uint16_t>(baseHttpsPort_ + portOffset());
}

std::uint16_t AppEditionConfig::defaultControlPort() const {
    return static_cast<std::uint16_t>(baseControlPort_ + portOffset());
}

std::uint16_t AppEditionConfig::defaultMediaPort() const {
    return static_cast<std::uint16_t>(baseMediaPort_ + portOffset());
}

} // namespace orvant
