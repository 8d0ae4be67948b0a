#include "platform/system/AppSupportPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace orvant::system {

std::filesystem::path homeDirectory() {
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

} // namespace orvant::system
