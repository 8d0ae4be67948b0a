#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace orvant {

// The browser client's debug lines (the log routes and the session layer's debug reports), one line per
// message, in a file only the user can read, kept to a bounded size.
class ClientDebugLog {
public:
    // When a line would take the file past this size, the file becomes "<name>.1" (replacing an older
    // one) and a new file starts.
    static constexpr std::uintmax_t defaultMaximumBytes = 1024 * 1024;

    explicit ClientDebugLog(std::filesystem::path file, std::uintmax_t maximumBytes = defaultMaximumBytes);

    // client_debug.txt in the per-user state folder, as it is when first asked for.
    static const std::shared_ptr<ClientDebugLog>& shared();

    // Appends "[<UTC time, ISO 8601>] <message>" and a line feed, control characters escaped so the
    // message stays one line. The folder is made owner-only; the file is created 0600, never through a
    // link, and left alone when it is not a regular file of this user. Failures are silent.
    void append(std::string_view message, std::chrono::system_clock::time_point now);

    const std::filesystem::path& file() const { return file_; }

private:
    const std::filesystem::path file_;
    const std::uintmax_t maximumBytes_;
    std::mutex lock_; // one writer at a time, so lines and rotations never interleave
};

} // namespace orvant
