#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace orvant::system {

// Creates `directory` with any missing parents (parents get the default mode) and sets it to 0700, also
// when it already existed. Fails with std::filesystem::filesystem_error.
void makeOwnerOnlyDirectory(const std::filesystem::path& directory);

// Replaces `file` with `contents` so that a reader sees the old or the new content, never a mixture.
// The content goes to a new file in the same folder that is owner-only (0600) from its creation and never
// follows a link; it is synced, renamed over `file`, and the folder is synced. The folder must exist.
// Fails with std::filesystem::filesystem_error; the temporary file is removed on failure.
void writeOwnerOnlyFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> contents);

// The whole content of `file`. Fails with std::filesystem::filesystem_error.
std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& file);

} // namespace orvant::system
