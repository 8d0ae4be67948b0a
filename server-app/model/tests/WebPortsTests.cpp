#include "platform/system/testing/TemporaryFolder.h"
#include "server-app/model/WebPorts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace orvant {
namespace {

TEST(WebPortsTest, PortTextIsDigitsWithAnOptionalPlus) {
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> expected;
    };
    for (const auto& [text, expected] : {
             Case{"8443", 8443}, Case{"+8443", 8443}, Case{"1023", 1023}, Case{"65535", 65535},
             Case{"65536", std::nullopt}, Case{"8443a", std::nullopt}, Case{" 8443", std::nullopt},
             Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"-1", std::nullopt},
             Case{"000008443", std::nullopt},
         }) {
        EXPECT_EQ(parsePortText(text), expected) << text;
    }
}

TEST(WebPortsTest, TheServerUUIDSurvivesARestartAndDiffersBetweenEditions) {
    testing::TemporaryFolder folder;
    auto ru = loadOrCreateServerUUID(folder.path(), "ru");
    EXPECT_EQ(ru.size(), 36u);
    EXPECT_EQ(loadOrCreateServerUUID(folder.path(), "ru"), ru);
    auto global = loadOrCreateServerUUID(folder.path(), "global");
    EXPECT_NE(global, ru);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "server_uuid_global.txt"));

    // An empty file is replaced by a new UUID; a stored one with a line end is read trimmed.
    std::ofstream(folder.path() / "server_uuid_ru.txt") << "\n";
    auto renewed = loadOrCreateServerUUID(folder.path(), "ru");
    EXPECT_NE(renewed, ru);
    std::ofstream(folder.path() / "server_uuid_ru.txt") << "1B4E28BA-2FA1-11D2-883F-0016D3CCA427\n";
    EXPECT_EQ(loadOrCreateServerUUID(folder.path(), "ru"), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
}

// A link could once point the read anywhere (to /dev/zero it grew the host without bound) and a FIFO
// held start-up for good; each is refused, left in place, and a UUID serves this run.
TEST(WebPortsTest, AServerUUIDFileThatIsNotARegularFileOfOursIsNeitherReadNorReplaced) {
    namespace fs = std::filesystem;
    testing::TemporaryFolder folder;
    const fs::path file = folder.path() / "server_uuid_ru.txt";
    const fs::path target = folder.path() / "elsewhere.txt";
    std::ofstream(target) << "1B4E28BA-2FA1-11D2-883F-0016D3CCA427\n";
    const std::vector<std::function<void()>> makers = {
        [&] { fs::create_symlink(target, file); },
        [&] { fs::create_symlink("/dev/zero", file); },
        [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
        [&] { std::ofstream(file) << std::string(4096, 'A'); },
    };
    for (std::size_t i = 0; i < makers.size(); ++i) {
        fs::remove(file);
        makers[i]();
        const auto type = fs::symlink_status(file).type();
        const std::string uuid = loadOrCreateServerUUID(folder.path(), "ru");
        EXPECT_EQ(uuid.size(), 36u) << i;
        EXPECT_NE(loadOrCreateServerUUID(folder.path(), "ru"), uuid) << i;
        EXPECT_EQ(fs::symlink_status(file).type(), type) << i;
    }
}

} // namespace
} // namespace orvant
