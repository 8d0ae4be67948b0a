/*
 * Keeps the latest pasted image on disk. write() settles the folder, fills a new file and only
 * then deletes the previous one, so a failed write leaves the earlier image in place. clear(),
 * which the destructor also runs, deletes the image and a temporary folder made here. Methods
 * ending in Locked expect the caller to hold lock_.
 */
#include "web-bridge/sessions/PastedImageFolder.h"

#include "platform/system/OwnerOnlyFile.h"
#include "security/RandomUUID.h"
#include "web-bridge/sessions/WebSessionLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvant {

namespace {

const Logger& logger = webLog;

bool writeAll(int descriptor, ByteView bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // One call may take only part of the data: if 600 of 1000 bytes go out, the next call
        // offers the remaining 400. An interrupted call is repeated, and a count of zero ends the
        // loop as a failure.
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

PastedImageFolder::PastedImageFolder(std::filesystem::path folder)
    : folder_(std::move(folder)) {}

PastedImageFolder::~PastedImageFolder() {
    clear();
}

std::optional<std::filesystem::path> PastedImageFolder::folderLocked() {
    try {
        if (folder_.empty()) {
            const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
            if (runtimeDir && *runtimeDir && std::filesystem::is_directory(runtimeDir)) {
                folder_ = std::filesystem::path(runtimeDir) / "orvant";
            } else {
                // mkdtemp replaces the X characters in place, hence the writable string. Only this
                // branch sets madeTemporary_, so clear() leaves a caller's folder or the runtime
                // one standing.
                std::string pattern = (std::filesystem::temp_directory_path() / "orvant-paste-XXXXXX").string();
                if (!::mkdtemp(pattern.data()))
                    return std::nullopt;
                folder_ = pattern;
                madeTemporary_ = true;
            }
        }
        system::makeOwnerOnlyDirectory(folder_);
        return folder_;
    } catch (const std::exception& error) {
        logger.error("No private folder for pasted images: {}", error.what());
        return std::nullopt;
    }
}

void PastedImageFolder::removeCurrentLocked() {
    if (current_) {
        // The error_code overload does not throw on a filesystem error, which matters because the
        // destructor comes through here.
        std::error_code ignored;
        std::filesystem::remove(*current_, ignored);
        current_.reset();
    }
}

std::optional<std::filesystem::path> PastedImageFolder::write(ByteView png) {
    std::lock_guard guard(lock_);
    const std::optional<std::filesystem::path> folder = folderLocked();
    if (!folder)
        return std::nullopt;
    const std::filesystem::path file = *folder / ("remote_paste_" + randomUUIDString() + ".png");
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        logger.error("Pasted image file cannot be created: {}", std::strerror(errno));
        return std::nullopt;
    }
    const bool written = writeAll(descriptor, png);
    ::close(descriptor);
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return std::nullopt;
    }
    removeCurrentLocked();
    current_ = file;
    return file;
}

void PastedImageFolder::clear() {
    std::lock_guard guard(lock_);
    removeCurrentLocked();
    if (madeTemporary_) {
        std::error_code ignored;
        // remove() deletes a directory only when it is empty, so the image has to go first.
        // Clearing folder_ makes the next write() choose a folder afresh.
        std::filesystem::remove(folder_, ignored);
        folder_.clear();
        madeTemporary_ = false;
    }
}

} // namespace orvant
