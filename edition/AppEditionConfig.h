#pragma once

#include "edition/EditionEndpoints.h"
#include "edition/LicensingEdition.h"
#include "edition/URL.h"

#include <array>
#include <filesystem>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

namespace orvant {

// One edition's fixed settings, copied on every read. The process-wide active copy is `current()`, fixed
// once at start by `setEdition`.
class AppEditionConfig {
public:
    // The ports are the base ports; the ones to listen on add `portOffset()`. Fails with EditionConfigError
    // when a URL is not of its kind or the language code names no interface language.
    AppEditionConfig(LicensingEdition edition, std::string brandName, URL siteURL, URL supportURL,
                     URL rendezvousServerURL, bool isLanguagePickerVisible, std::string defaultLanguageCode,
                     std::uint16_t defaultHttpPort, std::uint16_t defaultHttpsPort,
                     std::uint16_t defaultControlPort, std::uint16_t defaultMediaPort);

    // Built once on first use, from the deployment's endpoints (EditionSettings).
    static const AppEditionConfig& global();
    static const AppEditionConfig& ru();

    // The active edition's settings: the ru ones until `setEdition` runs. Each read is a copy.
    static AppEditionConfig current();
    static void setCurrent(AppEditionConfig config);
    // Called once, first thing at start.
    static void setEdition(LicensingEdition edition);

    // The relay nodes the host registers on, in order: the ru edition's, then the global edition's. The same
    // list whatever the edition.
    static const std::array<URL, 2>& allRendezvousServerURLs();
    // Those of them a deployment configured: without the placeholders (isPlaceholderURL), which can never
    // be reached. Empty: no relay node is configured for this host.
    static const std::vector<URL>& configuredRendezvousServerURLs();
    // The label that starts every relay registration proof (EditionSettings), the same whatever the edition.
    static const std::string& relayProofLabel();
    // The deployment's own relay CA certificates, if any (EditionSettings).
    static const std::optional<std::filesystem::path>& relayCertificateAuthorityFile();

    // Both follow the environment on every read. Developer mode: OV_DEV_MODE is "1" or "true" in any case,
    // or the application id ends in ".dev".
    static bool isDevMode();
    static bool isDevMode(std::string_view applicationId);
    // OV_PORT_OFFSET as a whole decimal number ("+5"; "-" only for zero). Missing, unparseable, or so large
    // that a base port would pass 65535: 100 in developer mode, else 0; the last case is logged once.
    static std::uint16_t portOffset();

    LicensingEdition edition() const { return edition_; }
    // "[DEV] " before the brand in developer mode.
    std::string brandName() const;
    const URL& siteURL() const { return endpoints_.siteURL(); }
    const URL& supportURL() const { return endpoints_.supportURL(); }
    const URL& rendezvousServerURL() const { return endpoints_.rendezvousServerURL(); }
    bool isLanguagePickerVisible() const { return isLanguagePickerVisible_; }
    const std::string& defaultLanguageCode() const { return defaultLanguageCode_; }

    std::uint16_t defaultHttpPort() const;
    std::uint16_t defaultHttpsPort() const;
    std::uint16_t defaultControlPort() const;
    std::uint16_t defaultMediaPort() const;

private:
    LicensingEdition edition_;
    std::string baseBrandName_;
    EditionEndpoints endpoints_;
    bool isLanguagePickerVisible_;
    std::string defaultLanguageCode_;
    std::uint16_t baseHttpPort_;
    std::uint16_t baseHttpsPort_;
    std::uint16_t baseControlPort_;
    std::uint16_t baseMediaPort_;
};

} // namespace orvant
