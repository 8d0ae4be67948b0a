#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvant::system {

// The XDG autostart entry that starts a program at login: "<id>.desktop" in $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart), running the program with "--autostart". The folder is recomputed on
// every call so tests can redirect it.
class AutostartEntry {
public:
    AutostartEntry(std::string applicationId, std::string displayName, std::filesystem::path program);

    std::filesystem::path path() const;
    // Present and not marked "Hidden=true", which is how a user switches an entry off in their desktop.
    bool isEnabled() const;
    // Writes the entry atomically, creating the folder; fails with std::filesystem::filesystem_error, or
    // std::invalid_argument for a program path a desktop entry cannot hold (control characters).
    void install() const;
    // Removes the entry; true when there was one.
    bool remove() const;

    // The entry's text.
    std::string contents() const;

private:
    std::string applicationId_;
    std::string displayName_;
    std::filesystem::path program_;
};

// One Exec argument, quoted by the Desktop Entry rules so that it stays one argument whatever it holds.
std::string quotedExecArgument(std::string_view argument);

// The folder autostart entries live in.
std::filesystem::path autostartDirectory();

// The running program's own path.
std::filesystem::path currentExecutablePath();

} // namespace orvant::system
