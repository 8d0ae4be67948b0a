#pragma once

#include <filesystem>

namespace orvant::system {

// The current user's home folder: $HOME, or the password database entry when HOME is unset.
std::filesystem::path homeDirectory();

// The application-support folder: $XDG_DATA_HOME/Orvant when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/Orvant. Recomputed on every call so tests can redirect it; nothing is created here.
std::filesystem::path applicationSupportDirectory();

// The settings folder: $XDG_CONFIG_HOME/Orvant when XDG_CONFIG_HOME is an absolute path, else
// ~/.config/Orvant. Recomputed on every call; nothing is created here.
std::filesystem::path configurationDirectory();

// The per-user state folder (logs and other data worth keeping but not backing up):
// $XDG_STATE_HOME/Orvant when XDG_STATE_HOME is an absolute path, else ~/.local/state/Orvant.
// Recomputed on every call; nothing is created here.
std::filesystem::path stateDirectory();

// Where files the user receives go: the XDG download folder (XDG_DOWNLOAD_DIR of user-dirs.dirs in the
// XDG configuration folder), else ~/Downloads, else the temporary folder; each only when it is a folder
// that exists, the home folder itself never counting as one. Recomputed on every call.
std::filesystem::path downloadsDirectory();

} // namespace orvant::system
