#include "platform/system/OwnerOnlyFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace orvant::system {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class OwnerOnlyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("owner-only-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

TEST_F(OwnerOnlyFileTest, ReplacesWiderFileWithExactOwnerOnlyModeWhateverTheUmask) {
    const fs::path file = root_ / "secret";
    writeOwnerOnlyFileAtomically(file, bytes("old"));
    fs::permissions(file, fs::perms::all, fs::perm_options::replace);

    const mode_t previous = ::umask(0277); // would strip the owner's write bit from a plain create
    writeOwnerOnlyFileAtomically(file, bytes("new content"));
    ::umask(previous);

    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(readWholeFile(file), bytes("new content"));
    // Nothing but the file itself remains in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(OwnerOnlyFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
    const fs::path target = root_ / "target";
    writeOwnerOnlyFileAtomically(target, bytes("untouched"));
    const fs::path link = root_ / "link";
    fs::create_symlink(target, link);

    writeOwnerOnlyFileAtomically(link, bytes("mine"));

    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readWholeFile(link), bytes("mine"));
    EXPECT_EQ(readWholeFile(target), bytes("untouched"));
}

TEST_F(OwnerOnlyFileTest, FailuresAreFileSystemErrors) {
    EXPECT_THROW(writeOwnerOnlyFileAtomically(root_ / "missing-folder" / "file", bytes("x")),
                 fs::filesystem_error);
    EXPECT_THROW(readWholeFile(root_ / "absent"), fs::filesystem_error);
    writeOwnerOnlyFileAtomically(root_ / "empty", {});
    EXPECT_TRUE(readWholeFile(root_ / "empty").empty());
}

TEST_F(OwnerOnlyFileTest, DirectoryIsMadeOwnerOnlyAlsoWhenItExisted) {
    const fs::path nested = root_ / "a" / "b";
    makeOwnerOnlyDirectory(nested);
    EXPECT_EQ(mode(nested), 0700u);
    fs::permissions(nested, fs::perms::all, fs::perm_options::replace);
    makeOwnerOnlyDirectory(nested);
    EXPECT_EQ(mode(nested), 0700u);
}

} // namespace
} // namespace orvant::system
