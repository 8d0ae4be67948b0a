#include "platform/system/OwnerOnlyFile.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvant::system {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closing reports errors of delayed writes, so the last close is checked.
    int release() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

std::string temporaryName(const fs::path& file) {
    std::array<std::uint8_t, 8> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        fail("random name for a temporary file", file);
    }
    std::string name = "." + file.filename().string() + ".";
    for (std::uint8_t byte : random) {
        name += fmt::format("{:02x}", byte);
    }
    return name;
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

void syncDirectory(const fs::path& directory) {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("open folder", directory);
    }
    if (::fsync(fd.get()) != 0) {
        fail("fsync folder", directory);
    }
}

} // namespace

void makeOwnerOnlyDirectory(const fs::path& directory) {
    fs::create_directories(directory);
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace);
}

void writeOwnerOnlyFileAtomically(const fs::path& file, std::span<const std::uint8_t> contents) {
    const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = directory / temporaryName(file);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == 8)) {
            fail("create temporary file", temporary);
        }
    }
    FileDescriptor owned(fd);
    try {
        // The mode given to open is narrowed by the umask; the file must be exactly 0600.
        if (::fchmod(owned.get(), 0600) != 0) {
            fail("chmod", temporary);
        }
        writeAll(owned.get(), contents, temporary);
        if (::fsync(owned.get()) != 0) {
            fail("fsync", temporary);
        }
        if (owned.release() != 0) {
            fail("close", temporary);
        }
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            fail("rename", file);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncDirectory(directory);
}

std::vector<std::uint8_t> readWholeFile(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("open", file);
    }
    std::vector<std::uint8_t> contents;
    std::array<std::uint8_t, 16384> buffer{};
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", file);
        }
        if (count == 0) {
            return contents;
        }
        contents.insert(contents.end(), buffer.begin(), buffer.begin() + count);
    }
}

} // namespace orvant::system
