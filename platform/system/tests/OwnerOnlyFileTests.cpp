/*
 * Exercises saving, reading and removing owner-only files and folders on a real file system. Every
 * test works in a fresh folder that the fixture makes beforehand and deletes afterwards. Refusals
 * go through expectRefusal, which wants one exact error case, while plain system failures have to
 * surface as filesystem_error. Some tests also compare the folder's listing, because a leftover
 * temporary file would hold secret bytes.
 */
#include "platform/system/OwnerOnlyFile.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvant::system {
namespace {

namespace fs = std::filesystem;
using Refusal = OwnerOnlyFileErrorCase;

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Reads with the default limit and access, so a file open to others throws here and fails the
// test. The copy out of SecretBytes allows a comparison with a plain vector.
std::vector<std::uint8_t> contentsOf(const fs::path& file) {
    const SecretBytes contents = readOwnerOnlyFile(file);
    return {contents.begin(), contents.end()};
}

// lstat makes a symbolic link report its own mode and not its target's. The mask drops the file
// type and keeps the rest: 0100600 becomes 0600.
unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the comparison with a literal list needs the sort.
    // Names that begin with a dot are listed too, which is how leftover temporaries show up.
    std::sort(names.begin(), names.end());
    return names;
}

// Passes only when the action throws OwnerOnlyFileError with the expected case. An exception of
// another type is not caught here and fails the test, so a system error cannot pass for a refusal.
void expectRefusal(const std::function<void()>& action, Refusal expected, const std::string& what) {
    try {
        action();
        ADD_FAILURE() << what << ": not refused";
    } catch (const OwnerOnlyFileError& error) {
        EXPECT_EQ(error.errorCase(), expected) << what << ": " << error.what();
    }
}

class OwnerOnlyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folders. The removal below clears what a crashed run with the same id left,
        // since TearDown does not run after a crash.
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
    // The old file is now 0777, so a save that kept the existing mode would be caught below.
    fs::permissions(file, fs::perms::all, fs::perm_options::replace);

    // 0600 & ~0277 is 0400, so the 0600 expected below cannot come from the create alone. The
    // umask belongs to the whole process, hence the restore right after the save.
    const mode_t previous = ::umask(0277); // would strip the owner's write bit from a plain create
    writeOwnerOnlyFileAtomically(file, bytes("new content"));
    ::umask(previous);

    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(contentsOf(file), bytes("new content"));
    // Nothing but the file itself remains in the folder.
    EXPECT_EQ(entriesOf(root_), std::vector<std::string>{"secret"});
}

TEST_F(OwnerOnlyFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
    const fs::path target = root_ / "target";
    writeOwnerOnlyFileAtomically(target, bytes("untouched"));
    const fs::path link = root_ / "link";
    fs::create_symlink(target, link);

    // Opening the path and writing would follow the link and change the target. Replacing the
    // folder entry, as a rename does, leaves the target as it was.
    writeOwnerOnlyFileAtomically(link, bytes("mine"));

    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(contentsOf(link), bytes("mine"));
    EXPECT_EQ(contentsOf(target), bytes("untouched"));
}

TEST_F(OwnerOnlyFileTest, NamesUpToTheFolderLimitCanBeSaved) {
    // Linux file systems commonly allow 255 bytes in a name. With 250 taken, a temporary name made
    // by adding more than five bytes to the full name would be too long.
    const fs::path file = root_ / std::string(250, 'n');
    writeOwnerOnlyFileAtomically(file, bytes("long"));
    EXPECT_EQ(contentsOf(file), bytes("long"));
}

TEST_F(OwnerOnlyFileTest, FailuresAreFileSystemErrors) {
    // A save does not create the missing parent folder; it reports it.
    EXPECT_THROW(writeOwnerOnlyFileAtomically(root_ / "missing-folder" / "file", bytes("x")),
                 fs::filesystem_error);
    EXPECT_THROW(readOwnerOnlyFile(root_ / "absent"), fs::filesystem_error);
    // No bytes at all is valid content: the file exists and reads back empty, unlike the absent
    // one above.
    writeOwnerOnlyFileAtomically(root_ / "empty", {});
    EXPECT_TRUE(readOwnerOnlyFile(root_ / "empty").empty());
}

// Each of these would once have been read: through a link (a link to /dev/zero grew the process without
// bound), blocking on a FIFO for good, or from a file other users can read.
TEST_F(OwnerOnlyFileTest, ReadsOnlyPrivateRegularFilesOfBoundedSize) {
    const fs::path zeroLink = root_ / "zero-link";
    fs::create_symlink("/dev/zero", zeroLink);
    const fs::path fifo = root_ / "fifo";
    // Nothing opens this FIFO for writing, so a blocking open for reading would hang the test. Its
    // mode is 0600, which leaves the type as the only ground for refusal.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path shared = root_ / "shared";
    writeOwnerOnlyFileAtomically(shared, bytes("secret"));
    fs::permissions(shared, fs::perms(0644), fs::perm_options::replace);
    // 0620 lets the group write but not read: a file others could have altered is refused as well.
    const fs::path groupWritable = root_ / "group-writable";
    writeOwnerOnlyFileAtomically(groupWritable, bytes("secret"));
    fs::permissions(groupWritable, fs::perms(0620), fs::perm_options::replace);
    // One byte over the limit and exactly at it fix the boundary: the limit itself is still
    // allowed.
    const fs::path large = root_ / "large";
    writeOwnerOnlyFileAtomically(large, std::vector<std::uint8_t>(ownerOnlyFileSizeLimit + 1, 'x'));
    const fs::path atLimit = root_ / "at-limit";
    writeOwnerOnlyFileAtomically(atLimit, std::vector<std::uint8_t>(ownerOnlyFileSizeLimit, 'x'));

    // /dev/zero is normally open to all users too, so its row also fixes the order of the checks:
    // the type is judged before the permission bits.
    const struct {
        fs::path path;
        Refusal refusal;
    } cases[] = {
        {zeroLink, Refusal::symbolicLink},      {"/dev/zero", Refusal::notARegularFile},
        {fifo, Refusal::notARegularFile},       {root_, Refusal::notARegularFile},
        {shared, Refusal::openToOthers},        {groupWritable, Refusal::openToOthers},
        {large, Refusal::tooLarge},
    };
    for (const auto& c : cases) {
        expectRefusal([&] { readOwnerOnlyFile(c.path); }, c.refusal, c.path.string());
    }
    EXPECT_EQ(readOwnerOnlyFile(atLimit).size(), ownerOnlyFileSizeLimit);
    // The file refused above is read once the caller passes a larger limit, so the limit is the
    // argument and not a fixed cap.
    EXPECT_EQ(readOwnerOnlyFile(large, ownerOnlyFileSizeLimit + 1).size(), ownerOnlyFileSizeLimit + 1);

    // Only root can hand a file to another user.
    if (::geteuid() == 0) {
        // The save leaves the file at 0600, so after the chown only its owner can be the reason
        // for refusal.
        const fs::path foreign = root_ / "foreign";
        writeOwnerOnlyFileAtomically(foreign, bytes("theirs"));
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        expectRefusal([&] { readOwnerOnlyFile(foreign); }, Refusal::foreignOwner, foreign.string());
    }
}

// Settings others may read and the system's own files: still no FIFO, device or endless file.
TEST_F(OwnerOnlyFileTest, SettingsAndSystemFilesAreReadWithoutBlockingOrUnboundedGrowth) {
    const fs::path settings = root_ / "settings";
    writeOwnerOnlyFileAtomically(settings, bytes("{}"));
    // 0664 lets everyone read and the group write, which ownSettings accepts; the 0666 file below,
    // which everyone may write, is refused.
    fs::permissions(settings, fs::perms(0664), fs::perm_options::replace);
    const fs::path worldWritable = root_ / "world-writable";
    writeOwnerOnlyFileAtomically(worldWritable, bytes("{}"));
    fs::permissions(worldWritable, fs::perms(0666), fs::perm_options::replace);
    const fs::path settingsLink = root_ / "settings-link";
    fs::create_symlink(settings, settingsLink);
    const fs::path fifo = root_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path fifoLink = root_ / "fifo-link";
    fs::create_symlink(fifo, fifoLink);
    const fs::path zeroLink = root_ / "zero-link";
    fs::create_symlink("/dev/zero", zeroLink);

    EXPECT_EQ(readOwnerOnlyFile(settings, 16, FileAccess::ownSettings).size(), 2u);
    // systemFile follows a link to a regular file, while the table below has ownSettings refuse
    // this same link.
    EXPECT_EQ(readOwnerOnlyFile(settingsLink, 16, FileAccess::systemFile).size(), 2u);
    // With systemFile it is the link's target that counts: the links to the FIFO and to /dev/zero
    // are refused for the type of what they lead to, not for being links.
    const struct {
        fs::path path;
        FileAccess access;
        Refusal refusal;
    } cases[] = {
        {worldWritable, FileAccess::ownSettings, Refusal::openToOthers},
        {settingsLink, FileAccess::ownSettings, Refusal::symbolicLink},
        {fifo, FileAccess::ownSettings, Refusal::notARegularFile},
        {fifoLink, FileAccess::systemFile, Refusal::notARegularFile},
        {zeroLink, FileAccess::systemFile, Refusal::notARegularFile},
        {settings, FileAccess::systemFile, Refusal::tooLarge},
    };
    for (const auto& c : cases) {
        // The tooLarge row needs a limit below the two bytes of "{}". The other rows keep 16, so
        // size cannot be what refuses them.
        const std::size_t limit = c.refusal == Refusal::tooLarge ? 1 : 16;
        expectRefusal([&] { readOwnerOnlyFile(c.path, limit, c.access); }, c.refusal, c.path.string());
    }
}

TEST_F(OwnerOnlyFileTest, DirectoryIsMadeOwnerOnlyAlsoWhenItExisted) {
    const fs::path nested = root_ / "a" / "b";
    // Neither "a" nor "b" exists yet, so the parent has to be made as well. The second call finds
    // "b" at 0777 and must narrow it instead of accepting it as it is.
    makeOwnerOnlyDirectory(nested);
    EXPECT_EQ(mode(nested), 0700u);
    fs::permissions(nested, fs::perms::all, fs::perm_options::replace);
    makeOwnerOnlyDirectory(nested);
    EXPECT_EQ(mode(nested), 0700u);
}

TEST_F(OwnerOnlyFileTest, ASymlinkedFolderIsRefusedAndItsTargetLeftAlone) {
    const fs::path target = root_ / "elsewhere";
    fs::create_directory(target);
    // A chmod that went through the link would turn 0755 into 0700 and show in the last checks.
    fs::permissions(target, fs::perms(0755), fs::perm_options::replace);
    const fs::path link = root_ / "store";
    fs::create_directory_symlink(target, link);

    expectRefusal([&] { makeOwnerOnlyDirectory(link); }, Refusal::symbolicLink, "make folder");
    // Here the link is the file's parent folder, so checking only the last part of the path would
    // not be enough.
    expectRefusal([&] { writeOwnerOnlyFileAtomically(link / "secret", bytes("x")); }, Refusal::symbolicLink,
                  "save");
    // There is no such file in the target, yet the call must refuse and not pass it off as nothing
    // to remove.
    expectRefusal([&] { removeOwnerOnlyFile(link / "secret"); }, Refusal::symbolicLink, "remove");

    EXPECT_EQ(mode(target), 0755u);
    EXPECT_TRUE(fs::is_empty(target));
}

// A save killed while it writes (here by the file size limit, deterministically) leaves its temporary
// file, which holds part of the secret; the next save or removal of the same file clears it.
TEST_F(OwnerOnlyFileTest, WhatAKilledSaveLeftIsGoneAfterTheNextSaveOrRemoval) {
    const fs::path file = root_ / "secret";
    // A neighbour that has to survive: the clearing may touch only temporaries that belong to
    // "secret".
    const fs::path other = root_ / "other";
    writeOwnerOnlyFileAtomically(other, bytes("kept"));
    // Forks a child that dies in the middle of a save and checks that exactly one more entry is
    // left. A failed ASSERT ends only this lambda; the test goes on, marked as failed.
    const auto killedSave = [&] {
        const std::size_t before = entriesOf(root_).size();
        const pid_t child = ::fork();
        if (child == 0) {
            // Growing a file past one byte raises SIGXFSZ, which ends the child at once, so no
            // destructor or handler can delete the temporary. The core limit of 0 keeps the secret
            // in the child's memory from being dumped to disk.
            const rlimit oneByte{1, 1};
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &oneByte);
            // Not expected to return. If it does, the exit below keeps the child from running on
            // through the test, and the parent sees a normal exit where it wants a signal.
            writeOwnerOnlyFileAtomically(file, bytes("half-written secret"));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        ASSERT_EQ(entriesOf(root_).size(), before + 1) << "the killed save left no temporary file";
    };

    // The order matters: the save leaves "secret" in place, so the second round has the removal
    // delete the file itself along with both temporaries.
    const std::function<void()> nextSteps[] = {
        [&] { writeOwnerOnlyFileAtomically(file, bytes("whole")); },
        [&] { removeOwnerOnlyFile(file); },
    };
    for (const auto& next : nextSteps) {
        killedSave();
        // A temporary in the form earlier versions used, left the same way.
        writeOwnerOnlyFileAtomically(root_ / ".secret.0123456789abcdef", bytes("half"));

        next();

        // The list is in sorted order, as entriesOf returns it: "other" and "secret" after the
        // save, "other" alone after the removal.
        std::vector<std::string> expected{"other"};
        if (fs::exists(file)) {
            expected.push_back("secret");
        }
        EXPECT_EQ(entriesOf(root_), expected);
    }
    EXPECT_EQ(contentsOf(other), bytes("kept"));
}

} // namespace
} // namespace orvant::system
