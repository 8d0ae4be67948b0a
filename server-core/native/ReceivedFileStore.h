#pragma once

#include "protocol/Bytes.h"
#include "protocol/ControlHeader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

struct ReceivedFileLimits {
    // One file arrives in one control frame.
    std::uint64_t perFileBytes = ControlHeader::maximumPayloadBytes;
    std::uint64_t perSessionBytes = std::uint64_t{2} << 30;
};

// Saves the files one session's viewer sends into one folder, never replacing anything already there: a
// strict name, then created with O_CREAT|O_EXCL|O_NOFOLLOW (0600), trying "name (1).ext", "name (2).ext" ...
// while the name is taken. Every refusal and failure is logged; nothing is reported to the viewer.
class ReceivedFileStore {
public:
    ReceivedFileStore(std::filesystem::path folder, ReceivedFileLimits limits = {});

    // The path written, or nothing when the file was refused or could not be written. `secondsSince1970`
    // names a file sent without a name.
    std::optional<std::filesystem::path> save(std::string_view sentName, ByteView data,
                                              std::int64_t secondsSince1970);

    std::uint64_t savedBytes() const { return savedBytes_; }

    // The name a file is saved under: the last path component of what the viewer sent, "file_" and the
    // seconds when that is empty; nothing for ".", "..", names with control characters (C0, DEL, C1) or
    // not UTF-8, and names above 255 bytes.
    static std::optional<std::string> safeName(std::string_view sentName, std::int64_t secondsSince1970);
    // The n-th name tried when `name` is taken: "a.txt" gives "a (n).txt", "README" gives "README (n)".
    static std::string candidate(const std::string& name, int n);

private:
    std::filesystem::path folder_;
    ReceivedFileLimits limits_;
    std::uint64_t savedBytes_ = 0;
};

} // namespace orvant
