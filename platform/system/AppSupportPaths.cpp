/*
 * Works out the per-user folders from environment variables, with the home folder as the base when
 * a variable is no use. The three Orvant folders share one lookup, which asks for the home folder
 * only in its fallback, so an unknown home raises an error only then. The downloads lookup goes
 * further: it parses a settings file and tests candidates on disk before it gives up on them. No
 * result is cached, so a changed variable takes effect on the next call.
 */
#include "platform/system/AppSupportPaths.h"

#include "platform/system/OwnerOnlyFileRead.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace orvant::system {

std::filesystem::path homeDirectory() {
    // An empty HOME counts as unset and leads to the password database.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    throw std::runtime_error("the home folder of the current user is unknown");
}

namespace {

// <$variable>/Orvant when the variable holds an absolute path (relative values are ignored, as the XDG base
// directory rules require), else the fallback below the home folder.
std::filesystem::path xdgFolder(const char* variable, const std::filesystem::path& fallbackBelowHome) {
    // Unset, empty and relative values all fail this test. With XDG_DATA_HOME=/data the result is
    // /data/Orvant; with XDG_DATA_HOME=data it is the fallback below the home folder.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value) / "Orvant";
    }
    return homeDirectory() / fallbackBelowHome / "Orvant";
}

} // namespace

std::filesystem::path applicationSupportDirectory() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configurationDirectory() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path stateDirectory() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

namespace {

// Applies the same absolute-path test as xdgFolder but adds no "Orvant" level, because
// user-dirs.dirs lies directly in the configuration folder.
std::filesystem::path xdgConfigurationHome() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return config;
    }
    return homeDirectory() / ".config";
}

// The folder a user-dirs.dirs line of the form NAME="$HOME/..." or NAME="/..." gives for `name`.
std::optional<std::filesystem::path> userDirectory(const std::filesystem::path& file, std::string_view name) {
    const OwnerOnlyFileRead read = readOwnerOnlyFileIfPresent(file, 64 * 1024, FileAccess::ownSettings);
    std::istringstream in(std::string(read.contents.begin(), read.contents.end()));
    std::string line;
    const std::string prefix = std::string(name) + "=\"";
    std::optional<std::filesystem::path> found;
    while (std::getline(in, line)) {
        // The size test demands a closing quote separate from the opening one. For
        // XDG_DOWNLOAD_DIR the prefix has 18 characters, so a line of just those 18 is skipped;
        // otherwise the length computed below would wrap around.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value;
        const std::string quoted = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // A backslash is dropped and the character after it kept, so \" becomes a plain quote. A
        // backslash at the very end stays.
        for (std::size_t i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == '\\' && i + 1 < quoted.size()) {
                ++i;
            }
            value += quoted[i];
        }
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            // "$HOME/" is 6 characters long, so "$HOME/Files" leaves "Files". For the 5 characters
            // of "$HOME" the minimum keeps substr within range and leaves nothing to append. A
            // later matching line overwrites an earlier one.
            found = homeDirectory() / value.substr(std::min<std::size_t>(value.size(), 6));
        } else if (!value.empty() && value[0] == '/') {
            found = value;
        }
    }
    return found;
}

bool isFolderOtherThanHome(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    // Compares the identity of the folders, not their spelling, so a symbolic link to the home
    // folder is recognised too. If the comparison itself fails, the folder is still accepted.
    return !std::filesystem::equivalent(folder, homeDirectory(), error) || error;
}

} // namespace

std::filesystem::path downloadsDirectory() {
    if (auto named = userDirectory(xdgConfigurationHome() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR");
        named && isFolderOtherThanHome(*named)) {
        return *named;
    }
    if (const auto usual = homeDirectory() / "Downloads"; isFolderOtherThanHome(usual)) {
        return usual;
    }
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temporary;
}

} // namespace orvant::system
