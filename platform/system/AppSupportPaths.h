#pragma once

#include <filesystem>

namespace orvant::system {

// The current user's home folder: $HOME, or the password database entry when HOME is unset.
std::filesystem::path homeDirectory();

// The application-support folder: $XDG_DATA_HOME/Orvant when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/Orvant. Recomputed on every call so tests can redirect it; nothing is created here.
std::filesystem::path applicationSupportDirectory();

} // namespace orvant::system
