/*
 * Drives the size-capped client log against a real temporary folder and reads the files back to
 * check their exact bytes. A fixed timestamp makes each line's length known, so the move to a
 * second file can be predicted to the byte. The other test puts a link, a pipe and a loosely
 * protected file where the log should be and looks at what an append leaves behind.
 */
#include "web-bridge/http/ClientDebugLog.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvant {
namespace {

using testing::TemporaryFolder;

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));

TEST(ClientDebugLog, StartsANewFileWhenALineWouldPassTheCap) {
    TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "Orvant" / "client_debug.txt";
    const std::string line = "[2026-01-01T00:00:00Z] 0123456789\n"; // 34 bytes
    // The cap is 3 * 34 = 102 bytes, so a third line that lands exactly on it still fits and the
    // fourth starts a new file.
    ClientDebugLog log(file, 3 * line.size());
    for (int i = 0; i < 4; ++i)
        log.append("0123456789", at);
    EXPECT_EQ(contents(file), line);
    EXPECT_EQ(contents(file.string() + ".1"), line + line + line);
    // Two of these fill the file to 102 bytes again and the third moves it aside, replacing the
    // older ".1" instead of adding to it.
    for (int i = 0; i < 3; ++i)
        log.append("0123456789", at);
    EXPECT_EQ(contents(file), line);
    EXPECT_EQ(contents(file.string() + ".1"), line + line + line);
}

TEST(ClientDebugLog, WritesNothingThroughALinkOrIntoAnotherKindOfFile) {
    TemporaryFolder folder;
    const std::filesystem::path target = folder.path() / "victim.txt";
    std::ofstream(target) << "untouched";
    const std::filesystem::path linked = folder.path() / "state" / "client_debug.txt";
    std::filesystem::create_directories(linked.parent_path());
    std::filesystem::create_symlink(target, linked);
    ClientDebugLog(linked).append("through a link", at);
    EXPECT_EQ(contents(target), "untouched");

    const std::filesystem::path fifo = folder.path() / "state" / "fifo.txt";
    // Opening a pipe for writing normally waits for a reader, and this one has none.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ClientDebugLog(fifo).append("into a pipe", at); // returns instead of blocking

    // A file of ours left readable by others is made owner-only.
    const std::filesystem::path loose = folder.path() / "state" / "loose.txt";
    std::ofstream(loose) << "";
    std::filesystem::permissions(loose, std::filesystem::perms(0644));
    ClientDebugLog(loose).append("tightened", at);
    struct stat status {};
    ASSERT_EQ(::stat(loose.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(contents(loose), "[2026-01-01T00:00:00Z] tightened\n");
}

} // namespace
} // namespace orvant
