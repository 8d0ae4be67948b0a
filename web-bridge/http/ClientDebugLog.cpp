/*
 * Appends browser debug lines to a file and rotates it by size. A call to append formats the line,
 * takes the lock, prepares the folder, opens and checks the file, rotates if needed, then writes.
 * The file is opened afresh for each line, so no descriptor is held between calls.
 */
#include "web-bridge/http/ClientDebugLog.h"

#include "platform/log/LogLine.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

namespace {

// A descriptor of the log file fit to append to, or -1.
int openForAppending(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a link as the last path part, and O_NONBLOCK keeps a FIFO without a
    // reader from blocking the open.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat status {};
    // Asked of the descriptor, not the path, so the answer is about the very file opened.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if ((status.st_mode & 0077) != 0)
        ::fchmod(fd, 0600);
    return fd;
}

// A failed fstat counts as 0, which means no rotation.
std::uintmax_t sizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // An error drops the rest of the line.
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

ClientDebugLog::ClientDebugLog(std::filesystem::path file, std::uintmax_t maximumBytes)
    : file_(std::move(file))
    , maximumBytes_(maximumBytes) {}

const std::shared_ptr<ClientDebugLog>& ClientDebugLog::shared() {
    static const std::shared_ptr<ClientDebugLog> log =
        std::make_shared<ClientDebugLog>(system::stateDirectory() / "client_debug.txt");
    return log;
}

void ClientDebugLog::append(std::string_view message, std::chrono::system_clock::time_point now) {
    const std::string line = fmt::format("[{:%Y-%m-%dT%H:%M:%SZ}] {}\n",
                                         std::chrono::floor<std::chrono::seconds>(now), logLine(message));
    std::lock_guard guard(lock_);
    try {
        system::makeOwnerOnlyDirectory(file_.parent_path());
    } catch (const std::filesystem::filesystem_error&) {
        return;
    }
    int fd = openForAppending(file_);
    if (fd < 0)
        return;
    // An empty file is never rotated, so one overlong line still gets written. With 1048576
    // allowed and 1048500 used, 76 bytes fit and 77 rotate.
    if (sizeOf(fd) > 0 && sizeOf(fd) + line.size() > maximumBytes_) {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::rename(file_, file_.string() + ".1", ignored);
        // The old descriptor would have followed the renamed file.
        fd = openForAppending(file_);
        if (fd < 0)
            return;
    }
    writeAll(fd, line);
    ::close(fd);
}

} // namespace orvant
