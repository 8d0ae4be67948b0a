#pragma once

#include "edition/LicensingEdition.h"
#include "protocol/Bytes.h"
#include "web-bridge/http/EmbeddedFiles.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// The browser client's files: a requested name maps to one of a few known files, found on disk first,
// so a developer or a package can replace the client without rebuilding the host, and otherwise in the
// copies built into the program, one set per edition. Nothing is cached.
class WebClientAssets {
public:
    struct Asset {
        Bytes bytes;
        std::string mimeType;
    };

    // One row of the name table.
    struct Entry {
        std::string_view canonicalName; // empty for "favicon.ico", which is never looked for
        std::string_view mimeType;
    };

    struct Locations {
        // Where an installed package puts the client (the data dir's "orvant/WebClient"); none to skip.
        std::optional<std::filesystem::path> installedFolder;
        EmbeddedFiles builtIn;
        // Whether the folders relative to the working directory are searched; they are a developer's.
        std::function<bool()> developerMode;
    };

    explicit WebClientAssets(Locations locations);

    // The installed folder of this build, the copies built into it, and the edition's developer mode.
    static const WebClientAssets& standard();

    // The row for a name trimmed of "/" at both ends; none for names outside the table, so no request
    // can reach a path outside the listed folders.
    static std::optional<Entry> entryFor(std::string_view name);

    // The disk paths tried for a name, in order; PLATFORM_WEB_DIR is read on every call.
    std::vector<std::filesystem::path> candidatePaths(std::string_view name, LicensingEdition edition) const;

    // The first non-empty regular file of the candidates, else the built-in copy ("favicon.ico" is
    // always an empty icon). None when the name is not a client file or nothing holds it.
    std::optional<Asset> loadAsset(std::string_view name, LicensingEdition edition) const;

    // "ru-site" or "global-site".
    static std::string_view siteFolder(LicensingEdition edition);

private:
    std::optional<Bytes> builtInCopy(std::string_view canonicalName, LicensingEdition edition) const;

    Locations locations_;
};

} // namespace orvant
