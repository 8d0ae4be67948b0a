#pragma once

#include "platform/system/OwnerOnlyFileError.h"
#include "platform/system/SecretBytes.h"

#include <cstdint>
#include <filesystem>
#include <span>

// Files only their owner may read: credential stores, the TLS identity. Every operation refuses a folder
// or file that is a symbolic link (OwnerOnlyFileError::symbolicLink); other failures are
// std::filesystem::filesystem_error. The one reader of every file the host reads, its own or not.
namespace orvant::system {

// What a store file may hold at most; the stores' records and secrets are far smaller.
inline constexpr std::size_t ownerOnlyFileSizeLimit = 64 * 1024;

// Creates `directory` with any missing parents (parents get the default mode) and sets it to 0700, also
// when it already existed.
void makeOwnerOnlyDirectory(const std::filesystem::path& directory);

// Replaces `file` with `contents` so that a reader sees the old or the new content, never a mixture.
// The content goes to a temporary file in the same folder, owner-only (0600) from its creation; it is
// synced, renamed over `file` (a link there is replaced, never followed), and the folder is synced. The
// folder must exist. Saves into one folder take turns, and each first removes what killed saves of the
// same file left behind. The temporary file is removed on failure.
void writeOwnerOnlyFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> contents);

// Removes `file` when it exists (a link itself, not its target), with whatever killed saves of it left.
void removeOwnerOnlyFile(const std::filesystem::path& file);

// Whose files a read accepts. Every read takes only a regular file (nothing that could block, such as a
// FIFO, is opened for good) of at most its size limit.
enum class FileAccess {
    // The host's secrets and state: owned by this user, no link, no access for group or others.
    ownerOnly,
    // The user's settings that are not secret (edition.json, the autostart entry, user-dirs.dirs): owned by
    // this user, no link, others may read but not write.
    ownSettings,
    // Files of the system or of the installation (the machine ID, the web client, a deployment's relay CA):
    // anyone's, links followed.
    systemFile,
};

// The content of `file`, which must be a regular file (nothing that could block, such as a FIFO, is read),
// at most `sizeLimit` bytes long, and as `access` demands (by default: no link is followed, owned by this
// user, without any access for group or others); each refusal is an OwnerOnlyFileError. The buffer wipes
// itself when freed.
SecretBytes readOwnerOnlyFile(const std::filesystem::path& file,
                              std::size_t sizeLimit = ownerOnlyFileSizeLimit,
                              FileAccess access = FileAccess::ownerOnly);

} // namespace orvant::system
