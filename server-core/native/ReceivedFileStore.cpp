/*
 * Turns a file sent by the viewer into a new file on disk, or refuses it. save() takes the name
 * through safeName(), checks the two size limits, opens the folder, then tries the plain name and
 * the names from candidate() until one can be created. The folder's descriptor serves both the
 * creation and the removal of a failed file, so both act on the same directory even if its path is
 * renamed meanwhile. savedBytes_ grows only after a complete, flushed write. It is a plain member
 * without a lock, so calls on one store must not overlap.
 */
#include "server-core/native/ReceivedFileStore.h"

#include "platform/log/Logger.h"
#include "platform/runtime/CHandle.h"
#include "protocol/UTF8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvant {

namespace {

const Logger log("local.orvant.server", "Session");

constexpr std::size_t maximumNameBytes = 255;
// Far more than anyone keeps copies of one file; beyond it the folder is not usable for this name.
constexpr int maximumCandidates = 10'000;

// Whether the UTF-8 text holds a C0 control, DEL or a C1 control (U+0080 to U+009F, C2 80 to C2 9F).
bool hasControlCharacter(std::string_view text) {
    // Stepping byte by byte is enough: UTF-8 continuation bytes are 0x80 to 0xBF, so they never
    // match the single-byte tests.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // C2 leads U+0080 to U+00BF, so the second byte decides: C2 85 is a control, C2 A0
        // (no-break space) is not.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

using runtime::FileDescriptor;

bool writeAll(int fd, ByteView data) {
    std::size_t written = 0;
    while (written < data.size()) {
        // A write may take fewer bytes than asked, so each round goes on from what is already
        // written. Empty data skips the loop and succeeds, which saves an empty file.
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // errno is left as write() set it, for the caller to log.
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

ReceivedFileStore::ReceivedFileStore(std::filesystem::path folder, ReceivedFileLimits limits)
    : folder_(std::move(folder))
    , limits_(limits) {}

std::optional<std::string> ReceivedFileStore::safeName(std::string_view sentName,
                                                       std::int64_t secondsSince1970) {
    // "docs/a.txt/" is treated as "docs/a.txt" and gives "a.txt"; "///" shrinks to nothing and
    // gets the "file_" name.
    while (!sentName.empty() && sentName.back() == '/')
        sentName.remove_suffix(1);
    const std::size_t slash = sentName.rfind('/');
    std::string name(slash == std::string_view::npos ? sentName : sentName.substr(slash + 1));
    if (name.empty())
        return "file_" + std::to_string(secondsSince1970);
    if (name == "." || name == ".." || name.size() > maximumNameBytes || !isValidUTF8(asBytes(name)) ||
        hasControlCharacter(name))
        return std::nullopt;
    return name;
}

std::string ReceivedFileStore::candidate(const std::string& name, int n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // The last dot counts: "a.tar.gz" with n = 1 gives "a.tar (1).gz".
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension; a trailing one has no extension after it.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::optional<std::filesystem::path> ReceivedFileStore::save(std::string_view sentName, ByteView data,
                                                             std::int64_t secondsSince1970) {
    const std::optional<std::string> name = safeName(sentName, secondsSince1970);
    if (!name) {
        log.error("Refused transferred file: its name is not a plain file name");
        return std::nullopt;
    }
    if (data.size() > limits_.perFileBytes) {
        log.error("Refused transferred file {}: {} bytes, more than the {} a file may have", *name,
                  data.size(), limits_.perFileBytes);
        return std::nullopt;
    }
    // Compares with what is left instead of adding, so a huge size cannot wrap around. With a
    // limit of 100 and 80 saved, 20 bytes pass and 21 are refused; the min keeps the remainder
    // from going below zero.
    if (data.size() > limits_.perSessionBytes - std::min(savedBytes_, limits_.perSessionBytes)) {
        log.error(
            "Refused transferred file {}: this session has received {} bytes of files, and {} more would "
            "pass the {} a session may send",
            *name, savedBytes_, data.size(), limits_.perSessionBytes);
        return std::nullopt;
    }
    FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        log.error("Failed to write transferred file: {}: {}", folder_.string(), std::strerror(errno));
        return std::nullopt;
    }
    std::string target = *name;
    FileDescriptor file;
    for (int n = 1;; ++n) {
        // O_EXCL makes the test for an existing name and the creation one step, so another process
        // cannot slip a file in between.
        file.reset(
            ::openat(folder.get(), target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file)
            break;
        // Only a taken name is worth another try. The plain name is tried at n = 1 and the last
        // candidate, number 10,000, at n = 10,001.
        if (errno != EEXIST || n > maximumCandidates) {
            log.error("Failed to write transferred file: {}: {}", (folder_ / target).string(),
                      std::strerror(errno));
            return std::nullopt;
        }
        // Built from the first name, not the last target, so the second try is "a (2).txt" and not
        // "a (1) (2).txt".
        target = candidate(*name, n);
    }
    if (!writeAll(file.get(), data) || ::fsync(file.get()) != 0) {
        // Kept before unlinkat(), which may overwrite errno.
        const int failure = errno;
        // The file is ours (created exclusively a moment ago): a partial one is not left behind.
        ::unlinkat(folder.get(), target.c_str(), 0);
        log.error("Failed to write transferred file: {}: {}", (folder_ / target).string(),
                  std::strerror(failure));
        return std::nullopt;
    }
    savedBytes_ += data.size();
    const std::filesystem::path path = folder_ / target;
    log.info("Saved transferred file to {}", path.string());
    return path;
}

} // namespace orvant
