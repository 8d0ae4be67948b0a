#pragma once

#include "platform/system/OwnerOnlyFile.h"

#include <functional>
#include <optional>
#include <string>

namespace orvant::system {

// What reading one of the host's own files found: its content, no file at all, or a file that is there but
// cannot or must not be read (an I/O error, a folder or link in its place, a file others may read). Stores
// of identities and settings replace only an absent file, never an unreadable one.
struct OwnerOnlyFileRead {
    enum class Outcome { contents, absent, unreadable };

    Outcome outcome;
    SecretBytes contents;
    // Why it is unreadable.
    std::string reason;
};

OwnerOnlyFileRead readOwnerOnlyFileIfPresent(const std::filesystem::path& file,
                                             std::size_t sizeLimit = ownerOnlyFileSizeLimit,
                                             FileAccess access = FileAccess::ownerOnly);

// Runs `step` (a folder or file operation of OwnerOnlyFile); the reason when it failed with a file system
// error or a refusal, else nothing.
std::optional<std::string> ownerOnlyFileFailure(const std::function<void()>& step);

} // namespace orvant::system
