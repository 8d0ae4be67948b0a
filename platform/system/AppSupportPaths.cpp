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

std::filesystem::path applicationSupportDirectory() {
    // Relative values are ignored, as the XDG base directory rules require.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::filesystem::path(data) / "Orvant";
    }
    return homeDirectory() / ".local" / "share" / "Orvant";
}

std::filesystem::path configurationDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "Orvant";
    }
    return homeDirectory() / ".config" / "Orvant";
}

} // namespace orvant::system
