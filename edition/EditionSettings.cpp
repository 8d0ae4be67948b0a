/*
 * Loads both editions' endpoints, the relay proof label and the relay CA path in layers: built-in
 * values, then the settings file, then the environment. A later layer replaces a value only if its
 * own passes the check; otherwise the refusal is logged and the earlier value stays. load reads
 * the file and passes its text to fromSettingsText, which parses it once and gives the same JSON
 * object to each loader. The CA path has no built-in value and stays empty unless a layer gives
 * one.
 */
#include "edition/EditionSettings.h"

#include "edition/EditionConfigError.h"
#include "platform/log/Logger.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFileRead.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvant {

namespace {

// Holds no relay URL, because Draft::finish derives that from the site when no source names one.
struct Placeholder {
    const char* siteURL;
    const char* supportAddress;
};

// The only place the deployment's hosts are named.
Placeholder placeholder(LicensingEdition edition) {
    if (edition == LicensingEdition::ru) {
        return {"https://ru.orvant.example/", "support@ru.orvant.example"};
    }
    return {"https://global.orvant.example/", "support@global.orvant.example"};
}

constexpr std::size_t settingsFileSizeLimit = 1024 * 1024;

enum class Field { siteURL, supportAddress, rendezvousServerURL };

struct FieldName {
    Field field;
    const char* jsonMember;
    const char* environmentSuffix;
};

// Ties each field to its JSON member and to the ending of its environment variable. The file and
// the environment are both read through this table, so a new row reaches both.
constexpr FieldName fieldNames[] = {
    {Field::siteURL, "siteURL", "_SITE_URL"},
    {Field::supportAddress, "supportAddress", "_SUPPORT_ADDRESS"},
    {Field::rendezvousServerURL, "rendezvousServerURL", "_RENDEZVOUS_URL"},
};

// One edition's endpoints while the sources are applied in turn.
struct Draft {
    URL siteURL;
    URL supportURL;
    // Empty until a source names a relay node, which lets finish tell a given URL from one it must
    // derive.
    std::optional<URL> rendezvousServerURL;

    // Runs outside applyLogged, so a built-in support address that fails its check makes the load
    // throw instead of being logged and skipped.
    explicit Draft(Placeholder values)
        : siteURL(values.siteURL)
        , supportURL(supportURLForAddress(values.supportAddress)) {}

    // Fails with EditionConfigError, leaving the draft as it was.
    void apply(Field field, const std::string& text) {
        switch (field) {
        case Field::siteURL: {
            // Parsed and checked in a local first, so a throw from either step leaves the draft's
            // value alone.
            URL url(text);
            checkSiteURL(url);
            siteURL = std::move(url);
            return;
        }
        case Field::supportAddress:
            supportURL = supportURLForAddress(text);
            return;
        case Field::rendezvousServerURL: {
            URL url(text);
            checkRendezvousServerURL(url);
            rendezvousServerURL = std::move(url);
            return;
        }
        }
    }

    // The relay is derived only after the last source. If the file and then the environment set
    // the site, the relay follows the environment's host; a relay named by either source is kept
    // whatever the site becomes.
    EditionEndpoints finish() const {
        return EditionEndpoints(siteURL, supportURL,
                                rendezvousServerURL.value_or(rendezvousServerURLForSite(siteURL)));
    }
};

const Logger& logger() {
    static const Logger instance("local.orvant.server", "EditionSettings");
    return instance;
}

// Catches only EditionConfigError; other exceptions pass on to the caller. `source` names the JSON
// member or variable so that the log line shows what to correct.
void applyLogged(Draft& draft, Field field, const std::string& text, const std::string& source) {
    try {
        draft.apply(field, text);
    } catch (const EditionConfigError& error) {
        logger().error("Ignoring {}: {}", source, error.what());
    }
}

std::string environmentPrefix(LicensingEdition edition) {
    std::string prefix = "OV_" + std::string(rawValue(edition));
    // std::toupper is undefined for negative values, hence the cast to unsigned char. A raw value
    // of "ru" gives "OV_RU", and with a suffix "OV_RU_SITE_URL".
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return prefix;
}

// A settings file, not a secret: others may read it. Through the safe reader, so a FIFO or a link in its
// place cannot hold start-up or grow the host; such a file is logged and left out like one that is not JSON.
std::optional<std::string> readSettingsFile(const std::filesystem::path& file) {
    const system::OwnerOnlyFileRead read =
        system::readOwnerOnlyFileIfPresent(file, settingsFileSizeLimit, system::FileAccess::ownSettings);
    if (read.outcome == system::OwnerOnlyFileRead::Outcome::unreadable) {
        logger().error("Ignoring {}: {}", file.string(), read.reason);
    }
    // An outcome that is neither contents nor unreadable ends here without a log line.
    if (read.outcome != system::OwnerOnlyFileRead::Outcome::contents) {
        return std::nullopt;
    }
    return std::string(read.contents.begin(), read.contents.end());
}

std::optional<nlohmann::json> parseSettings(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value. That is not an object,
    // so it takes the same path as valid JSON of another kind, such as an array.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_object()) {
        return json;
    }
    logger().error("Ignoring {}: not a JSON object", EditionSettings::settingsFile().string());
    return std::nullopt;
}

void applyFile(Draft& draft, LicensingEdition edition, const nlohmann::json& file) {
    const auto section = file.find(rawValue(edition));
    // A missing section, or one that is not an object, is skipped without a log line and leaves
    // this edition's draft unchanged.
    if (section == file.end() || !section->is_object()) {
        return;
    }
    for (const FieldName& name : fieldNames) {
        const auto member = section->find(name.jsonMember);
        if (member == section->end()) {
            continue;
        }
        const std::string source = "edition.json " + std::string(rawValue(edition)) + "." + name.jsonMember;
        // Tested before get<std::string>(), which throws nlohmann's own type error on other kinds,
        // and applyLogged does not catch that.
        if (!member->is_string()) {
            logger().error("Ignoring {}: not a text", source);
            continue;
        }
        applyLogged(draft, name.field, member->get<std::string>(), source);
    }
}

void applyEnvironment(Draft& draft, LicensingEdition edition) {
    for (const FieldName& name : fieldNames) {
        const std::string variable = environmentPrefix(edition) + name.environmentSuffix;
        // A variable set to an empty text still counts as given and goes through the same check;
        // only an unset one is skipped.
        if (const char* value = std::getenv(variable.c_str()); value != nullptr) {
            applyLogged(draft, name.field, value, variable);
        }
    }
}

EditionEndpoints loadEndpoints(LicensingEdition edition, const std::optional<nlohmann::json>& file) {
    Draft draft(placeholder(edition));
    if (file) {
        applyFile(draft, edition, *file);
    }
    // Applied after the file so that the environment wins, field by field: a variable for the site
    // leaves the file's support address in place.
    applyEnvironment(draft, edition);
    return draft.finish();
}

void applyRelayProofLabel(std::string& label, const std::string& text, const std::string& source) {
    try {
        // The check throws before the assignment, so a refused text leaves the label from the
        // earlier layer.
        checkRelayProofLabel(text);
        label = text;
    } catch (const EditionConfigError& error) {
        logger().error("Ignoring {}: {}", source, error.what());
    }
}

// One candidate value with the name the log uses for its origin.
struct Given {
    std::string text;
    std::string source;
};

// What the file's top-level `member` and then the environment's `variable` give, in the order they apply.
std::vector<Given> topLevelValues(const std::optional<nlohmann::json>& file, const char* member, const char* variable) {
    std::vector<Given> given;
    if (file) {
        if (const auto found = file->find(member); found != file->end()) {
            if (found->is_string()) {
                given.push_back({found->get<std::string>(), std::string("edition.json ") + member});
            } else {
                logger().error("Ignoring edition.json {}: not a text", member);
            }
        }
    }
    // Added last, so callers that walk the list in order let the environment override the file.
    if (const char* value = std::getenv(variable); value != nullptr) {
        given.push_back({value, variable});
    }
    return given;
}

std::string loadRelayProofLabel(const std::optional<nlohmann::json>& file) {
    std::string label(EditionSettings::defaultRelayProofLabel);
    // If the file gives a valid label and the environment an invalid one, the file's label stays;
    // if both are refused, the default does.
    for (const Given& value : topLevelValues(file, "relayProofLabel", "OV_RELAY_PROOF_LABEL")) {
        applyRelayProofLabel(label, value.text, value.source);
    }
    return label;
}

std::optional<std::filesystem::path> loadRelayCertificateAuthorityFile(const std::optional<nlohmann::json>& file) {
    std::optional<std::filesystem::path> path;
    for (const Given& value : topLevelValues(file, "relayCAFile", "OV_RELAY_CA_FILE")) {
        // A relative path would depend on the working directory. Only the form is tested here, not
        // whether the file exists.
        if (std::filesystem::path(value.text).is_absolute()) {
            path = value.text;
        } else {
            logger().error("Ignoring {}: not an absolute path", value.source);
        }
    }
    return path;
}

} // namespace

EditionSettings::EditionSettings(EditionEndpoints global, EditionEndpoints ru, std::string relayProofLabel,
                                 std::optional<std::filesystem::path> relayCertificateAuthorityFile)
    : global_(std::move(global))
    , ru_(std::move(ru))
    , relayProofLabel_(std::move(relayProofLabel))
    , relayCertificateAuthorityFile_(std::move(relayCertificateAuthorityFile)) {}

EditionSettings EditionSettings::load() {
    const std::optional<std::string> text = readSettingsFile(settingsFile());
    // The view points into `text`, which lives until this call has returned.
    return fromSettingsText(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

EditionSettings EditionSettings::fromSettingsText(std::optional<std::string_view> text) {
    // No text and unusable text lead to the same result: the built-in values with the environment
    // applied on top.
    const std::optional<nlohmann::json> file = text ? parseSettings(*text) : std::nullopt;
    return EditionSettings(loadEndpoints(LicensingEdition::global, file),
                           loadEndpoints(LicensingEdition::ru, file), loadRelayProofLabel(file),
                           loadRelayCertificateAuthorityFile(file));
}

std::filesystem::path EditionSettings::settingsFile() {
    return system::configurationDirectory() / "edition.json";
}

const EditionEndpoints& EditionSettings::endpoints(LicensingEdition edition) const {
    // Any edition other than ru gets the global endpoints.
    return edition == LicensingEdition::ru ? ru_ : global_;
}

} // namespace orvant
