#include "platform/system/OwnerOnlyFile.h"

#include "platform/runtime/CHandle.h"

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvant::system {

namespace fs = std::filesystem;
using Refusal = OwnerOnlyFileErrorCase;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

using runtime::FileDescriptor;
using Directory = runtime::CHandle<DIR, ::closedir>;

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

bool isSymbolicLink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The folder itself, never what a link in its place points to; everything after works relative to it, so
// the folder cannot be swapped underneath.
FileDescriptor openFolder(const fs::path& directory) {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if ((error == ENOTDIR || error == ELOOP) && isSymbolicLink(directory)) {
            throw OwnerOnlyFileError::refusing(Refusal::symbolicLink, directory);
        }
        fail("open folder", directory, error);
    }
    return fd;
}

// Saves and removals in one folder take turns across processes, so a temporary file found while holding
// the lock belongs to a save that was killed. A file system without locks only loses that certainty.
void lockFolder(const FileDescriptor& folder) {
    while (::flock(folder.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
}

std::string hexadecimal(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += fmt::format("{:02x}", byte);
    }
    return text;
}

// Temporary names have a fixed length whatever the file's name, so any name that fits the folder can be
// saved. They start with a stable hash of the file's name: the files of one save are found again.
std::string temporaryPrefix(std::string_view name) {
    std::uint64_t hash = 14695981039346656037u; // 64-bit FNV-1a
    for (char c : name) {
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211u;
    }
    return fmt::format(".orvant-save-{:016x}-", hash);
}

std::string temporaryName(std::string_view name, const fs::path& directory) {
    std::array<std::uint8_t, 8> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        fail("random name for a temporary file", directory);
    }
    return temporaryPrefix(name) + hexadecimal(random);
}

bool isHexadecimal(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A temporary of `name` left by a killed save: the current form, or ".<name>.<16 hex digits>" of earlier
// versions.
bool isTemporaryOf(std::string_view candidate, std::string_view name, std::string_view prefix) {
    if (candidate.size() == prefix.size() + 16 && candidate.starts_with(prefix)) {
        return isHexadecimal(candidate.substr(prefix.size()));
    }
    return candidate.size() == name.size() + 18 && candidate[0] == '.' && candidate.substr(1).starts_with(name) &&
           candidate[name.size() + 1] == '.' && isHexadecimal(candidate.substr(name.size() + 2));
}

// Removes the temporaries of `name`; the caller holds the folder's lock. Failures are left for the next
// sweep: the save itself does not depend on them.
void sweepTemporaries(const FileDescriptor& folder, std::string_view name) {
    FileDescriptor listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) {
        return;
    }
    // The stream takes the descriptor over only when it opens.
    Directory entries(::fdopendir(listing.get()));
    if (!entries) {
        return;
    }
    listing.release();
    const std::string prefix = temporaryPrefix(name);
    while (const dirent* entry = ::readdir(entries.get())) {
        if (isTemporaryOf(entry->d_name, name, prefix)) {
            ::unlinkat(folder.get(), entry->d_name, 0);
        }
    }
}

void writeAll(int fd, std::span<const std::uint8_t> contents, const fs::path& path) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write", path);
        }
        contents = contents.subspan(static_cast<std::size_t>(written));
    }
}

} // namespace

void makeOwnerOnlyDirectory(const fs::path& directory) {
    if (isSymbolicLink(directory)) {
        throw OwnerOnlyFileError::refusing(Refusal::symbolicLink, directory);
    }
    fs::create_directories(directory);
    const FileDescriptor folder = openFolder(directory);
    if (::fchmod(folder.get(), 0700) != 0) {
        fail("chmod folder", directory);
    }
}

void writeOwnerOnlyFileAtomically(const fs::path& file, std::span<const std::uint8_t> contents) {
    const fs::path directory = folderOf(file);
    const std::string name = file.filename().string();
    const FileDescriptor folder = openFolder(directory);
    lockFolder(folder);
    sweepTemporaries(folder, name);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporaryName(name, directory);
        fd = ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && (errno != EEXIST || attempt == 8)) {
            fail("create temporary file", directory / temporary);
        }
    }
    FileDescriptor owned(fd);
    try {
        // The mode given to open is narrowed by the umask; the file must be exactly 0600.
        if (::fchmod(owned.get(), 0600) != 0) {
            fail("chmod", directory / temporary);
        }
        writeAll(owned.get(), contents, directory / temporary);
        if (::fsync(owned.get()) != 0) {
            fail("fsync", directory / temporary);
        }
        // Closing reports errors of delayed writes, so the last close is checked.
        if (::close(owned.release()) != 0) {
            fail("close", directory / temporary);
        }
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
            fail("rename", file);
        }
    } catch (...) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        throw;
    }
    if (::fsync(folder.get()) != 0) {
        fail("fsync folder", directory);
    }
}

void removeOwnerOnlyFile(const fs::path& file) {
    const fs::path directory = folderOf(file);
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 && errno == ENOENT) {
        return;
    }
    const std::string name = file.filename().string();
    const FileDescriptor folder = openFolder(directory);
    lockFolder(folder);
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        fail("remove", file);
    }
    sweepTemporaries(folder, name);
}

SecretBytes readOwnerOnlyFile(const fs::path& file, std::size_t sizeLimit, FileAccess access) {
    const int links = access == FileAccess::systemFile ? 0 : O_NOFOLLOW;
    // Without O_NONBLOCK opening a FIFO waits for a writer; a regular file ignores the flag.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | links | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP) {
            throw OwnerOnlyFileError::refusing(Refusal::symbolicLink, file);
        }
        fail("open", file);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail("stat", file);
    }
    if (!S_ISREG(info.st_mode)) {
        throw OwnerOnlyFileError::refusing(Refusal::notARegularFile, file);
    }
    if (access != FileAccess::systemFile && info.st_uid != ::geteuid()) {
        throw OwnerOnlyFileError::refusing(Refusal::foreignOwner, file);
    }
    // Settings files may be shared with the user's own group (a umask of 002 gives them group write).
    const mode_t forbidden = access == FileAccess::ownerOnly ? 077 : access == FileAccess::ownSettings ? 002 : 0;
    if ((info.st_mode & forbidden) != 0) {
        throw OwnerOnlyFileError::refusing(Refusal::openToOthers, file);
    }
    const auto expected = static_cast<std::size_t>(info.st_size);
    if (expected > sizeLimit) {
        throw OwnerOnlyFileError::refusing(Refusal::tooLarge, file);
    }
    // One byte more than expected shows a file that grew meanwhile; it may grow up to the limit.
    SecretBytes contents(expected + 1);
    std::size_t length = 0;
    for (;;) {
        if (length == contents.size()) {
            if (length > sizeLimit) {
                throw OwnerOnlyFileError::refusing(Refusal::tooLarge, file);
            }
            contents.resize(std::min(2 * length, sizeLimit + 1));
        }
        const ssize_t count = ::read(fd.get(), contents.data() + length, contents.size() - length);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", file);
        }
        if (count == 0) {
            contents.resize(length);
            return contents;
        }
        length += static_cast<std::size_t>(count);
    }
}

} // namespace orvant::system
