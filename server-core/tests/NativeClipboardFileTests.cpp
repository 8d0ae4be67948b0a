/*
 * Covers what happens to a file received from a viewer: its name is reduced and checked, it is
 * saved without touching anything already there, and an image is also put on the clipboard. The
 * pure naming rules are tested on their own through tables; the rest works on a real temporary
 * folder owned by the `Folder` fixture. The clipboard test ties the parts together, as
 * `receiveFile` saves through the store, writes to a fake pasteboard and records the write's
 * change count in the tracker.
 */
#include "platform/runtime/RunBlocking.h"
#include "server-core/native/NativeClipboardSync.h"
#include "server-core/native/ReceivedFileStore.h"
#include "server-core/native/ServerClipboardTracker.h"
#include "server-core/testing/FakePasteboard.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant::testing {
namespace {

TEST(ServerClipboardTracker, KeepsTheLastTwentyCountsOldestForgottenFirst) {
    ServerClipboardTracker tracker;
    // One more than the limit, so exactly the oldest count, 1, has to go.
    for (std::int64_t count = 1; count <= 21; ++count)
        tracker.recordApplied(count);
    EXPECT_EQ(tracker.count(), 20u);
    EXPECT_FALSE(tracker.contains(1));
    EXPECT_TRUE(tracker.contains(2));
    // The count just applied is never the one dropped, so the viewer's own content is never sent back.
    EXPECT_TRUE(tracker.contains(21));
}

TEST(ReceivedFileStore, NamesAreTheLastComponentAndHostileOnesAreRefused) {
    struct Case {
        std::string sent;
        std::optional<std::string> saved;
    };
    // The last component is taken before it is judged: "../notes.txt" is accepted as "notes.txt",
    // but "a/.." ends in ".." and is refused. A name with no component left gets "file_" and the
    // time. Control characters are refused even when encoded as valid UTF-8, as C2 85 is, and so
    // are bytes that are not UTF-8; the accented name passes. The length limit lies between 255
    // and 256.
    const Case cases[] = {
        {"notes.txt", "notes.txt"},
        {"../notes.txt", "notes.txt"},
        {"/etc/passwd", "passwd"},
        {"photos/2024/", "2024"},
        {"", "file_1800000000"},
        {"/", "file_1800000000"},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {".hidden", ".hidden"},
        {std::string("nul\0name", 8), std::nullopt},
        {"line\nbreak", std::nullopt},
        {"tab\tname", std::nullopt},
        {"del\x7F", std::nullopt},
        {"c1\xC2\x85", std::nullopt},
        {"\xFF\xFE", std::nullopt},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'a'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceivedFileStore::safeName(c.sent, 1'800'000'000), c.saved) << c.sent;
}

// Only the last dot starts an extension, and only with something on both sides of it: a leading
// dot belongs to the name, and after a trailing dot there is nothing to keep, so the number goes
// at the end.
TEST(ReceivedFileStore, TakenNamesGetANumberBeforeTheExtension) {
    EXPECT_EQ(ReceivedFileStore::candidate("a.txt", 1), "a (1).txt");
    EXPECT_EQ(ReceivedFileStore::candidate("a.txt", 2), "a (2).txt");
    EXPECT_EQ(ReceivedFileStore::candidate("archive.tar.gz", 1), "archive.tar (1).gz");
    EXPECT_EQ(ReceivedFileStore::candidate("README", 1), "README (1)");
    EXPECT_EQ(ReceivedFileStore::candidate(".profile", 1), ".profile (1)");
    EXPECT_EQ(ReceivedFileStore::candidate("dots.", 1), "dots. (1)");
}

// Adapts the call to a shape `std::bind_front` can fill, leaving just the stop token open. The
// store is passed by pointer because bound arguments are copied and the test must see the one
// store; the other arguments are taken by value, so they live in the coroutine's frame across
// suspensions.
boost::asio::awaitable<void> receiveFile(FileTransferMessage message, ReceivedFileStore* store,
                                         std::shared_ptr<Pasteboard> pasteboard,
                                         std::shared_ptr<ServerClipboardTracker> tracker, std::stop_token) {
    co_await NativeClipboardSync::receiveFile(std::move(message), *store, std::move(pasteboard),
                                              std::move(tracker), 0);
}

class Folder : public ::testing::Test {
protected:
    // Clears leftovers too, since a process ID can be reused after a run that ended before its
    // cleanup.
    Folder() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() override { std::filesystem::remove_all(path); }

    static std::string text(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

    // The process ID and the test's name keep tests running side by side out of each other's
    // folders.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("orvant-received-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Whatever already stands under a name, a file, a link to elsewhere or a dangling link, stays as it is.
TEST_F(Folder, NothingThatExistsIsReplacedOrFollowed) {
    const auto outside = path / "outside";
    std::filesystem::create_directory(outside);
    std::ofstream(path / "notes.txt") << "mine";
    // The link's target does not exist, so a check that follows links would call this name free,
    // and writing through it would create a file outside the folder.
    std::filesystem::create_symlink(outside / "planted.txt", path / "notes (1).txt");
    std::filesystem::create_symlink(outside / "existing.txt", path / "notes (2).txt");
    std::ofstream(outside / "existing.txt") << "elsewhere";

    ReceivedFileStore store(path);
    auto saved = store.save("notes.txt", bytes("received"), 0);
    ASSERT_TRUE(saved);
    // The plain name and numbers 1 and 2 are taken, so 3 is the first free one.
    EXPECT_EQ(*saved, path / "notes (3).txt");
    EXPECT_EQ(text(*saved), "received");
    EXPECT_EQ(text(path / "notes.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(outside / "planted.txt"));
    EXPECT_EQ(text(outside / "existing.txt"), "elsewhere");
    // `lstat` looks at the entry itself rather than a link's target. The saved file must be
    // readable and writable by its owner alone.
    struct stat info {};
    ASSERT_EQ(::lstat(saved->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Folder, FilesAboveThePerFileOrPerSessionLimitAreRefused) {
    // At most 8 bytes per file and 12 per session. After the first 8 bytes, 5 more would make 13
    // and are refused, but 4 more reach 12 exactly and are accepted; refused files do not count
    // towards the total.
    ReceivedFileStore store(path, ReceivedFileLimits{8, 12});
    EXPECT_FALSE(store.save("large.bin", Bytes(9, 1), 0));
    EXPECT_TRUE(store.save("first.bin", Bytes(8, 1), 0));
    EXPECT_FALSE(store.save("second.bin", Bytes(5, 1), 0));
    EXPECT_TRUE(store.save("third.bin", Bytes(4, 1), 0));
    EXPECT_EQ(store.savedBytes(), 12u);
    EXPECT_FALSE(std::filesystem::exists(path / "large.bin"));
    EXPECT_FALSE(std::filesystem::exists(path / "second.bin"));
    EXPECT_FALSE(store.save("refused\n.bin", Bytes(1, 1), 0));
}

// Images among the files go on the clipboard too: PNG and TIFF as they are, other images as the toolkit's
// TIFF; a .tif is no image extension, and an image the toolkit cannot read leaves the clipboard empty.
TEST_F(Folder, SavedImagesAlsoGoOnTheClipboard) {
    auto pasteboard = std::make_shared<FakePasteboard>();
    const Bytes jpeg{0xFF, 0xD8, 0xFF};
    const Bytes jpegAsTiff{'I', 'I', 42, 0, 1};
    // The fake toolkit can convert just these JPEG bytes; the GIF's single byte has no entry and
    // so counts as unreadable.
    pasteboard->tiffFor = {{jpeg, jpegAsTiff}};
    struct Case {
        const char* name;
        Bytes data;
        std::optional<PasteboardItem> clipboard;
    };
    PasteboardItem png;
    png.png = Bytes{1, 2};
    PasteboardItem tiff;
    tiff.tiff = Bytes{3, 4};
    PasteboardItem photo;
    photo.tiff = jpegAsTiff;
    // An empty item and no item differ: "broken.gif" still causes one write, which empties the
    // clipboard, while the last two names must cause none. Extensions match in either case.
    const Case cases[] = {
        {"shot.png", Bytes{1, 2}, png},       {"scan.TIFF", Bytes{3, 4}, tiff},
        {"photo.JPG", jpeg, photo},           {"broken.gif", Bytes{9}, PasteboardItem{}},
        {"scan.tif", Bytes{5}, std::nullopt}, {"notes.txt", Bytes{6}, std::nullopt},
    };
    ReceivedFileStore store(path);
    auto tracker = std::make_shared<ServerClipboardTracker>();
    for (const Case& c : cases) {
        const std::size_t writesBefore = pasteboard->writes().size();
        std::function<boost::asio::awaitable<void>(std::stop_token)> receive =
            std::bind_front(&receiveFile, FileTransferMessage{c.name, c.data}, &store, pasteboard, tracker);
        // Returns once the coroutine has finished, so the file and any clipboard write are
        // complete before the checks; the limit ends a hang.
        runtime::runBlocking<void>(std::move(receive), std::chrono::seconds(20));
        EXPECT_TRUE(std::filesystem::exists(path / c.name)) << c.name;
        const auto writes = pasteboard->writes();
        ASSERT_EQ(writes.size(), writesBefore + (c.clipboard ? 1 : 0)) << c.name;
        if (c.clipboard) {
            EXPECT_EQ(writes.back(), *c.clipboard) << c.name;
            // The write's change count has to be recorded, or the server would take its own write
            // for new content.
            EXPECT_TRUE(tracker->contains(pasteboard->changeCount())) << c.name;
        }
    }
}

// Follows the fallback name through an actual save, where the table above tests only `safeName`.
TEST_F(Folder, AFileWithoutANameIsSavedUnderTheTime) {
    ReceivedFileStore store(path);
    auto saved = store.save("", bytes("x"), 1'800'000'000);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->filename(), "file_1800000000");
}

} // namespace
} // namespace orvant::testing
