#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvant::testing {

// A fresh folder named after the running test, removed afterwards. A test repeated in one process
// (--gtest_repeat) gets a new one each time: state the code keeps per folder for the run starts afresh.
class TemporaryFolder {
public:
    TemporaryFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("orvant-rendezvous-" + std::to_string(::getpid()) + "-" + std::to_string(nextNumber()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    static unsigned nextNumber() {
        static std::atomic<unsigned> made{0};
        return made++;
    }

    std::filesystem::path path_;
};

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
