/*
 * Checks two helpers of the web access settings: parsing a port typed as text, and keeping a
 * server UUID in a file per edition. The UUID test works in a temporary folder and overwrites the
 * stored file between calls to act out restarts.
 */
#include "OrvantServerUI/WebPorts.h"
#include "OrvantServerUI/testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvant {
namespace {

TEST(WebPortsTest, PortTextIsDigitsWithAnOptionalPlus) {
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> expected;
    };
    // The limit is that of 16 bits: 65535 passes and 65536 does not. Low ports such as 1023 are
    // accepted here. "000008443" is refused although its value would fit, so leading zeros are not
    // simply skipped.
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
    TemporaryFolder folder;
    auto ru = loadOrCreateServerUUID(folder.path(), "ru");
    // 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(ru.size(), 36u);
    EXPECT_EQ(loadOrCreateServerUUID(folder.path(), "ru"), ru);
    auto global = loadOrCreateServerUUID(folder.path(), "global");
    EXPECT_NE(global, ru);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "server_uuid_global.txt"));

    // An empty file is replaced by a new UUID; a stored one with a line end is read trimmed.
    std::ofstream(folder.path() / "server_uuid_ru.txt") << "\n";
    auto renewed = loadOrCreateServerUUID(folder.path(), "ru");
    EXPECT_NE(renewed, ru);
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // next call reads it.
    std::ofstream(folder.path() / "server_uuid_ru.txt") << "1B4E28BA-2FA1-11D2-883F-0016D3CCA427\n";
    EXPECT_EQ(loadOrCreateServerUUID(folder.path(), "ru"), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
}

} // namespace
} // namespace orvant
