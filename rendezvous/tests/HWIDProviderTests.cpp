/*
 * Checks where the host's machine identifier comes from: the system's machine-ID files first, then
 * a fallback file that is created when missing. Each test has its own temporary folder and hands
 * its paths over through sources(), so the real machine's files play no part. An identifier that
 * could not be stored is remembered for the run per fallback folder, which is why the folder's
 * name can be changed within a test.
 */
#include "rendezvous/HWIDProvider.h"
#include "rendezvous/tests/HostFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <regex>

namespace orvant {
namespace {

namespace fs = std::filesystem;
using testing::fileText;
using testing::permissionBits;
using testing::writeFile;

class HWIDProviderTest : public ::testing::Test {
protected:
    fs::path machineIDFile() const { return folder_.path() / "etc-machine-id"; }
    fs::path fallbackFolder() const { return folder_.path() / fallbackName_; }
    fs::path fallbackFile() const { return fallbackFolder() / "machine.id"; }
    // The machine-ID file does not exist until a test writes it; without it getHWID has to use the
    // fallback.
    MachineIdentifierSources sources() const { return {{machineIDFile()}, fallbackFolder()}; }

    static bool isUpperCaseUUID(const std::string& text) {
        // The fixed 4 and the [89AB] are the version and variant digits of a random UUID.
        return std::regex_match(
            text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    }

    testing::TemporaryFolder folder_;
    // Each folder has its own identifier for the run.
    std::string fallbackName_ = "Orvant";
};

TEST_F(HWIDProviderTest, TheSystemMachineIDBecomesAnUpperCaseUUID) {
    struct Case {
        const char* contents;
        std::optional<std::string> expected;
    };
    // Takes 32 hex digits with or without dashes; one digit fewer gives nothing.
    const Case cases[] = {
        {"5a7c9e0b2d4f48169a3c7e5b1d9f0a2c\n", "5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C"},
        {"5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C", "5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C"},
        {"uninitialized\n", std::nullopt},
        {"5a7c9e0b2d4f48169a3c7e5b1d9f0a2", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        writeFile(machineIDFile(), c.contents);
        const fs::path files[] = {machineIDFile()};
        EXPECT_EQ(HWIDProvider::platformIdentifier(files), c.expected) << c.contents;
    }
    // The first file that holds one counts; missing files and files without one are skipped.
    writeFile(folder_.path() / "dbus-machine-id", "5a7c9e0b2d4f48169a3c7e5b1d9f0a2c\n");
    // The machine-ID file is still empty from the last case, so the search passes a missing file
    // and an empty one before the good one.
    const fs::path files[] = {folder_.path() / "missing", machineIDFile(),
                              folder_.path() / "dbus-machine-id"};
    EXPECT_EQ(HWIDProvider::platformIdentifier(files), "5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C");
    // Nor does a FIFO hold the read (it did for good) or a link to an endless device grow it.
    const fs::path fifo = folder_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path zeroLink = folder_.path() / "zero-link";
    fs::create_symlink("/dev/zero", zeroLink);
    // The good file comes last, so finding it shows that both odd entries were skipped and did not
    // end the search.
    const fs::path strange[] = {fifo, zeroLink, folder_.path() / "dbus-machine-id"};
    EXPECT_EQ(HWIDProvider::platformIdentifier(strange), "5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C");
}

TEST_F(HWIDProviderTest, WithAPlatformIdentifierNoFallbackFileIsMade) {
    writeFile(machineIDFile(), "5a7c9e0b2d4f48169a3c7e5b1d9f0a2c\n");
    EXPECT_EQ(HWIDProvider::getHWID(sources()), "5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C");
    // Not even the folder may appear.
    EXPECT_FALSE(fs::exists(fallbackFolder()));
}

TEST_F(HWIDProviderTest, AMissingFallbackIsCreatedOwnerOnlyAndThenKept) {
    const std::string identifier = HWIDProvider::getHWID(sources());
    EXPECT_TRUE(isUpperCaseUUID(identifier)) << identifier;
    // The file holds exactly the returned text, without a line end.
    EXPECT_EQ(fileText(fallbackFile()), identifier);
    EXPECT_EQ(permissionBits(fallbackFile()), 0600u);
    EXPECT_EQ(permissionBits(fallbackFolder()), 0700u);
    EXPECT_EQ(HWIDProvider::getHWID(sources()), identifier);
}

TEST_F(HWIDProviderTest, AStoredTextIsTrimmedAndUpperCasedAndAnEmptyOneReplaced) {
    fs::create_directories(fallbackFolder());
    // The stored text need not be a UUID. Trimming and upper-casing apply to the result, not to
    // the file.
    writeFile(fallbackFile(), " abc \n");
    EXPECT_EQ(HWIDProvider::getHWID(sources()), "ABC");
    EXPECT_EQ(fileText(fallbackFile()), " abc \n") << "a readable file is never rewritten";

    // A blank file counts as holding no identifier, so a new one is made and written over it.
    for (const char* empty : {"", " \n"}) {
        writeFile(fallbackFile(), empty);
        const std::string identifier = HWIDProvider::getHWID(sources());
        EXPECT_TRUE(isUpperCaseUUID(identifier)) << identifier;
        EXPECT_EQ(fileText(fallbackFile()), identifier);
    }
}

TEST_F(HWIDProviderTest, AFallbackThatCannotBeReadIsNeverReplaced) {
    for (const testing::UnreadablePlant plant :
         {testing::UnreadablePlant::folder, testing::UnreadablePlant::openToOthers}) {
        SCOPED_TRACE(static_cast<int>(plant));
        // A folder of its own for each plant, "Orvant-0" and "Orvant-1": with a shared one, the
        // identifier remembered in the first round could answer in the second.
        fallbackName_ = "Orvant-" + std::to_string(static_cast<int>(plant));
        fs::create_directories(fallbackFolder());
        testing::plantUnreadable(fallbackFile(), plant, "planted");
        ::testing::internal::CaptureStderr();
        // Two calls, because the identifier is not stored: the second has to return the remembered
        // one instead of making another.
        const std::string first = HWIDProvider::getHWID(sources());
        const std::string second = HWIDProvider::getHWID(sources());
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(isUpperCaseUUID(first)) << first;
        EXPECT_EQ(second, first) << "one identifier for the whole run";
        EXPECT_TRUE(testing::stillPlanted(fallbackFile(), plant, "planted"));
        EXPECT_NE(log.find("for this run only"), std::string::npos) << log;

        // Once the file can be read again it is the identifier.
        fs::remove_all(fallbackFile());
        writeFile(fallbackFile(), "stored");
        // A readable file wins over the identifier remembered for the run.
        EXPECT_EQ(HWIDProvider::getHWID(sources()), "STORED");
    }
}

TEST_F(HWIDProviderTest, AnIdentifierThatCouldNotBeStoredStaysTheSameAndIsStoredLater) {
    // A dangling link in the folder's place: the file reads as missing, and every write fails.
    fs::create_directory_symlink(folder_.path() / "nowhere", fallbackFolder());
    ::testing::internal::CaptureStderr();
    // The write fails, so this identifier lives in memory only.
    const std::string first = HWIDProvider::getHWID(sources());
    EXPECT_EQ(HWIDProvider::getHWID(sources()), first);
    ::testing::internal::GetCapturedStderr();

    // Removes the link itself, after which the folder can be created. The next call must store the
    // identifier already given out, not a new one.
    fs::remove(fallbackFolder());
    EXPECT_EQ(HWIDProvider::getHWID(sources()), first);
    EXPECT_EQ(fileText(fallbackFile()), first);
}

} // namespace
} // namespace orvant
