/*
 * Checks the health report in two halves: the snapshot's JSON and change key, and the writer that
 * puts report text into files. The writer tests use real temporary folders and read the files
 * back, since the ordering, the file mode and the failure only show on disk.
 */
#include "platform/system/testing/TemporaryFolder.h"
#include "server-app/model/HealthReport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orvant {
namespace {

// A file that cannot be opened reads as an empty string, so a missing report fails the comparison
// instead of throwing.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HealthReportTest, TheReportHasTheTenSortedKeysAndTheKeyLeavesOutTimeAndFallback) {
    ServerHealthSnapshot snapshot;
    snapshot.generatedAt = "2026-01-05T10:11:12Z";
    snapshot.processIdentifier = 42;
    snapshot.running = true;
    snapshot.status = "Listening on 8443";
    snapshot.certificateFingerprint = "AB:CD";
    snapshot.tlsKeyAccessStatus = "TLS identity not found";

    auto json = snapshot.encodeJSON();
    auto decoded = nlohmann::json::parse(json);
    std::vector<std::string> keys;
    // nlohmann::json iterates an object's keys in sorted order, so the expected names stand
    // alphabetically.
    for (const auto& [key, value] : decoded.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"accessibilityGranted", "certificateFingerprint", "generatedAt",
                                              "nestedRemoteSession", "physicalFallbackAllowed",
                                              "processIdentifier", "running", "screenRecordingGranted",
                                              "status", "tlsKeyAccessStatus"}));
    // Searched in the raw text because parsing loses the layout: two spaces of indent and one
    // member to a line.
    EXPECT_NE(json.find("\n  \"running\": true,\n"), std::string::npos);
    // The process identifier, 42 here, is absent from the key as well. The three "false" are the
    // flags left at their defaults.
    EXPECT_EQ(snapshot.changeKey(), "true-Listening on 8443-false-false-false-AB:CD-TLS identity not found");

    auto later = snapshot;
    later.generatedAt = "2027-01-01T00:00:00Z";
    later.physicalFallbackAllowed = true;
    EXPECT_EQ(later.changeKey(), snapshot.changeKey());
    // The current time cannot be compared, so only its length is: 20 characters, with whole
    // seconds and a closing Z.
    EXPECT_EQ(healthReportTime().size(), std::string_view("2026-01-05T10:11:12Z").size());
}

TEST(HealthReportTest, BothFilesGetTheNewestReportOwnerOnlyAndAnOlderOneNeverReplacesIt) {
    testing::TemporaryFolder folder;
    HealthReportWriter writer(folder.path() / "Orvant", LicensingEdition::global);
    EXPECT_EQ(writer.editionFile().filename(), "Server Health Global.json");
    EXPECT_EQ(writer.commonFile().filename(), "Server Health.json");

    writer.write(2, "{\"newer\": true}");
    // Number 1 arrives after number 2 and is dropped: the number decides, not the order of the
    // calls.
    writer.write(1, "{\"older\": true}");
    EXPECT_EQ(contentsOf(writer.editionFile()), "{\"newer\": true}");
    EXPECT_EQ(contentsOf(writer.commonFile()), "{\"newer\": true}");
    struct stat info{};
    ASSERT_EQ(::stat(writer.editionFile().c_str(), &info), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    HealthReportWriter ru(folder.path() / "Orvant", LicensingEdition::ru);
    EXPECT_EQ(ru.editionFile().filename(), "Server Health RU.json");
}

TEST(HealthReportTest, AFolderThatCannotBeMadeWritesNothingAndFailsQuietly) {
    testing::TemporaryFolder folder;
    // A regular file in the folder's place stops its creation even for root, which a folder
    // without write permission would not.
    std::ofstream(folder.path() / "taken") << "a file where the folder would go";
    HealthReportWriter writer(folder.path() / "taken" / "Orvant", LicensingEdition::global);
    writer.write(1, "{}");
    EXPECT_FALSE(std::filesystem::exists(writer.editionFile()));
}

} // namespace
} // namespace orvant
