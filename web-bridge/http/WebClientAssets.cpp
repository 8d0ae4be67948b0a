/*
 * Turns a requested name into bytes and a MIME type for one edition. entryFor first matches the
 * trimmed name against a fixed table. candidatePaths then builds the disk paths to try and
 * loadAsset takes the first one that yields bytes, falling back to builtInCopy. The object holds
 * just its locations and changes nothing after construction, so each call looks at the disk again.
 */
#include "web-bridge/http/WebClientAssets.h"

#include "edition/AppEditionConfig.h"
#include "platform/system/OwnerOnlyFileRead.h"

#include <array>
#include <cstdlib>

#ifndef ORVANT_INSTALLED_DATA_DIR
#define ORVANT_INSTALLED_DATA_DIR "/usr/share/orvant"
#endif

namespace orvant {

namespace {

struct Row {
    std::string_view requested;
    WebClientAssets::Entry entry;
};

constexpr std::string_view html = "text/html; charset=utf-8";
constexpr std::string_view css = "text/css; charset=utf-8";
constexpr std::string_view script = "application/javascript; charset=utf-8";

// Several requested names can share one canonical file: "connect-client.js" and "app.js" both lead
// to "app.js". The empty name stands for the site root, since trimming "/" leaves nothing. The
// array size is written out and must grow with a new row.
constexpr std::array<Row, 10> nameTable{{
    {"index.html", {"index.html", html}},
    {"connect.html", {"index.html", html}},
    {"", {"index.html", html}},
    {"style.css", {"style.css", css}},
    {"connect-client.css", {"style.css", css}},
    {"app.js", {"app.js", script}},
    {"connect-client.js", {"app.js", script}},
    {"manifest.json", {"manifest.json", "application/manifest+json; charset=utf-8"}},
    {"app-icon.png", {"app-icon.png", "image/png"}},
    {"favicon.png", {"app-icon.png", "image/png"}},
}};

// The empty canonical name is the mark that loadAsset and candidatePaths test to skip the search.
constexpr WebClientAssets::Entry favicon{"", "image/x-icon"};

// The result is a view into the argument and lives no longer than it. Slashes inside a name stay,
// so "a/b" keeps its slash and then matches no row.
std::string_view trimSlashes(std::string_view name) {
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    return name;
}

// The bundles are well under 1 MiB; an installation's own files get room to grow.
constexpr std::size_t clientFileSizeLimit = 32 * 1024 * 1024;

// A FIFO or device would block or never end; only regular files are client files.
std::optional<Bytes> readNonEmptyFile(const std::filesystem::path& path) {
    const system::OwnerOnlyFileRead read =
        system::readOwnerOnlyFileIfPresent(path, clientFileSizeLimit, system::FileAccess::systemFile);
    // An empty file counts as absent, so a blank file in an earlier folder does not hide a usable
    // one later in the list.
    if (read.contents.empty())
        return std::nullopt;
    return Bytes(read.contents.begin(), read.contents.end());
}

} // namespace

WebClientAssets::WebClientAssets(Locations locations)
    : locations_(std::move(locations)) {}

const WebClientAssets& WebClientAssets::standard() {
    // Built on first use and shared from then on. Developer mode is passed as a function, so it is
    // asked again at each lookup and not fixed here.
    static const WebClientAssets assets(Locations{
        std::filesystem::path(ORVANT_INSTALLED_DATA_DIR) / "WebClient",
        embedded::webClientFiles(),
        [] { return AppEditionConfig::isDevMode(); },
    });
    return assets;
}

std::string_view WebClientAssets::siteFolder(LicensingEdition edition) {
    return edition == LicensingEdition::ru ? "ru-site" : "global-site";
}

std::optional<WebClientAssets::Entry> WebClientAssets::entryFor(std::string_view name) {
    const std::string_view requested = trimSlashes(name);
    if (requested == "favicon.ico")
        return favicon;
    // The comparison is exact and case-sensitive: "/connect.html/" is trimmed and finds the
    // "index.html" row, while "Index.html" finds none.
    for (const Row& row : nameTable) {
        if (row.requested == requested)
            return row.entry;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> WebClientAssets::candidatePaths(std::string_view name,
                                                                   LicensingEdition edition) const {
    const std::optional<Entry> entry = entryFor(name);
    if (!entry || entry->canonicalName.empty())
        return {};
    const std::string canonical(entry->canonicalName);
    // Installed and working-directory copies are looked up by canonical name, but the site folders
    // by the name as requested: "connect-client.css" is tried as "style.css" in the first and
    // under its own name in the second. Having matched the table, it is one of the table's names
    // and cannot add "..".
    const std::string requested(trimSlashes(name));
    const std::string site(siteFolder(edition));
    // An empty function counts as developer mode off; calling it without this test would throw.
    const bool developer = locations_.developerMode && locations_.developerMode();
    // The order is the priority, because loadAsset stops at the first hit: installed folder, the
    // developer's client folder, PLATFORM_WEB_DIR, then the remaining developer folders.
    std::vector<std::filesystem::path> paths;
    if (locations_.installedFolder)
        paths.push_back(*locations_.installedFolder / canonical);
    if (developer)
        paths.push_back(std::filesystem::path(edition == LicensingEdition::ru ? "apps/web-client-ru"
                                                                              : "apps/web-client-global") /
                        canonical);
    // Set on purpose by the user, so honoured in every mode.
    if (const char* folder = std::getenv("PLATFORM_WEB_DIR"); folder && *folder)
        paths.push_back(std::filesystem::path(folder) / site / requested);
    if (developer) {
        paths.push_back(std::filesystem::path("../Platform/Web") / site / requested);
        paths.push_back(std::filesystem::path("Web") / site / requested);
        paths.push_back(std::filesystem::path(".") / canonical);
    }
    return paths;
}

std::optional<WebClientAssets::Asset> WebClientAssets::loadAsset(std::string_view name,
                                                                 LicensingEdition edition) const {
    const std::optional<Entry> entry = entryFor(name);
    if (!entry)
        return std::nullopt;
    const std::string mimeType(entry->mimeType);
    // "favicon.ico" is answered with zero bytes and its icon type, before any disk access.
    if (entry->canonicalName.empty())
        return Asset{{}, mimeType};
    for (const std::filesystem::path& path : candidatePaths(name, edition)) {
        if (std::optional<Bytes> bytes = readNonEmptyFile(path))
            return Asset{std::move(*bytes), mimeType};
    }
    if (std::optional<Bytes> bytes = builtInCopy(entry->canonicalName, edition))
        return Asset{std::move(*bytes), mimeType};
    return std::nullopt;
}

std::optional<Bytes> WebClientAssets::builtInCopy(std::string_view canonicalName, LicensingEdition edition) const {
    // A copy filed under the edition's own folder wins at once, wherever it stands in the list. A
    // copy from another folder is just remembered, because pages and scripts must not cross
    // editions; asking for "app.js" with only the other edition's copy present gives none.
    const std::string_view own = rawValue(edition);
    const EmbeddedFile* other = nullptr;
    for (const EmbeddedFile& file : locations_.builtIn) {
        if (file.name != canonicalName || file.bytes.empty())
            continue;
        if (file.folder == own)
            return Bytes(file.bytes.begin(), file.bytes.end());
        other = &file;
    }
    // The style sheet is one for both editions, wherever it was put.
    if (other && canonicalName == "style.css")
        return Bytes(other->bytes.begin(), other->bytes.end());
    return std::nullopt;
}

} // namespace orvant
