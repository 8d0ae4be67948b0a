#pragma once

// What the host's files look like on disk, and what a test plants where they should be; each test's
// folder is a TemporaryFolder.

#include "platform/system/testing/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvant::testing {

inline unsigned permissionBits(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Written owner-only (0600), as the host's own files are.
inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
}

// What stands where a host file should be, such that the host must not read it: a folder (tests run as
// root, who reads even a mode-000 file), or a file that others may read.
enum class UnreadablePlant { folder, openToOthers };

inline void plantUnreadable(const std::filesystem::path& path, UnreadablePlant plant,
                            const std::string& contents) {
    if (plant == UnreadablePlant::folder) {
        std::filesystem::create_directories(path);
        return;
    }
    writeFile(path, contents);
    std::filesystem::permissions(path, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
}

inline bool stillPlanted(const std::filesystem::path& path, UnreadablePlant plant,
                         const std::string& contents) {
    return plant == UnreadablePlant::folder ? std::filesystem::is_directory(path)
                                            : fileText(path) == contents;
}

} // namespace orvant::testing
