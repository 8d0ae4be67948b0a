/*
 * Tests the server's command line in two ways. Some tests run the built program as a child, in
 * folders of its own, and compare its output, exit status and the files it leaves. Others call the
 * runner in this process with a function in place of the application's start, which shows whether
 * the start was reached and with what. Exit status 0 stands for success, 1 for an identity that
 * could not be made and 2 for an option that is not known.
 */
#include "edition/AppEditionConfig.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "rendezvous/DeviceID.h"
#include "rendezvous/HWIDProvider.h"
#include "security/PKCS12TLSIdentityLoader.h"
#include "server-app/model/ServerMainRunner.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orvant {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes. One that cannot be opened gives an empty string, the same as an
// empty file, so callers have to check for that.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real program, with folders of its own and no display of any kind: had it made a Qt application,
// that would end it.
class ServerMainRunnerTest : public ::testing::Test {
protected:
    // Declared before the environment, whose values are paths below it.
    testing::TemporaryFolder folder;
    // The variables are changed in this process too, so PKCS12TLSIdentityLoader's default paths,
    // asked for in the tests, point to the folder the child writes to. The joined paths are
    // temporaries: their c_str() is valid only until this initializer has finished.
    EnvironmentOverride environment{{"OV_DEV_MODE", nullptr},
                                    {"HOME", folder.path().c_str()},
                                    {"XDG_DATA_HOME", (folder.path() / "data").c_str()},
                                    {"XDG_CONFIG_HOME", (folder.path() / "config").c_str()},
                                    {"XDG_STATE_HOME", (folder.path() / "state").c_str()},
                                    {"DISPLAY", nullptr},
                                    {"WAYLAND_DISPLAY", nullptr},
                                    {"QT_QPA_PLATFORM", nullptr}};

    // Runs the program to its end and returns its status with both outputs captured, so that each
    // can be compared on its own.
    static system::ChildProcessOutput runProgram(std::vector<std::string> arguments) {
        system::ChildProcessLaunch launch(ORVANT_SERVER_PROGRAM, std::move(arguments));
        launch.captureOutput = true;
        return system::runChildProcess(launch);
    }
};

TEST_F(ServerMainRunnerTest, GetIdPrintsTheRuDeviceIDWhateverElseIsGivenAndMakesNoIdentity) {
    // Computed here in the same way as the program has to: from this machine's hardware ID, so the
    // expected text differs from machine to machine and cannot be written down.
    const DeviceID id =
        DeviceID::forMachine(HWIDProvider::getHWID(), LicensingEdition::ru, AppEditionConfig::isDevMode());
    const std::string expected = "Device ID: " + id.formatted() + "\n" + "Plain ID: " + id.plainString() +
                                 "\n" + "Edition: ru\n" +
                                 "Connect URL: " + AppEditionConfig::ru().siteURL().string() +
                                 "connect.html?id=" + id.plainString() + "\n";
    // --get-id wins wherever it stands: before or after --generate-tls, and together with
    // --background, which alone would start the host.
    const std::vector<std::string> argumentLists[] = {{"--get-id"},
                                                      {"--get-id", "--generate-tls"},
                                                      {"--generate-tls", "--get-id"},
                                                      {"--background", "--get-id"}};
    for (const std::vector<std::string>& arguments : argumentLists) {
        const system::ChildProcessOutput output = runProgram(arguments);
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(output.exitStatus, 0) << output.standardError;
        EXPECT_EQ(output.standardOutput, expected);
        EXPECT_EQ(output.standardError, "");
    }
    // Two of the runs also asked for --generate-tls, and even those must not have made the folder.
    EXPECT_FALSE(fs::exists(PKCS12TLSIdentityLoader::defaultDirectory()));
}

// The second run prints the same lines as the first, so only the certificate's bytes tell loading
// from making a new one.
TEST_F(ServerMainRunnerTest, GenerateTlsMakesTheIdentityOnceAndThenLoadsIt) {
    const std::string announced = "Ensuring TLS identity exists for RU edition...\n";
    system::ChildProcessOutput output = runProgram({"--generate-tls"});
    EXPECT_EQ(output.exitStatus, 0) << output.standardError;
    EXPECT_EQ(output.standardOutput, announced + "TLS Identity is ready (server-identity.p12).\n");
    const std::string certificate = contentsOf(PKCS12TLSIdentityLoader::defaultCertificateURL());
    // Needed for the comparison at the end: if the file could not be read, both contents would be
    // empty and equal.
    ASSERT_FALSE(certificate.empty());
    // The identity the program made can also be loaded in this process, not just found on disk.
    ASSERT_TRUE(PKCS12TLSIdentityLoader::defaultIdentity());

    output = runProgram({"--generate-tls"});
    EXPECT_EQ(output.exitStatus, 0) << output.standardError;
    EXPECT_EQ(output.standardOutput, announced + "TLS Identity is ready (server-identity.p12).\n");
    EXPECT_EQ(contentsOf(PKCS12TLSIdentityLoader::defaultCertificateURL()), certificate);
}

TEST_F(ServerMainRunnerTest, AnIdentityThatCannotBeMadeIsOneLineOnStandardErrorAndStatusOne) {
    // The data folder is a file: no folder can be made below it.
    const fs::path blocked = folder.path() / "blocked";
    std::ofstream(blocked) << "not a folder";
    // Overrides the fixture's data folder for this test only; it is destroyed before the fixture's
    // own override, so the values are restored in the right order.
    EnvironmentOverride unwritable{{"XDG_DATA_HOME", blocked.c_str()}};
    const system::ChildProcessOutput output = runProgram({"--generate-tls"});
    EXPECT_EQ(output.exitStatus, 1);
    EXPECT_EQ(output.standardOutput, "Ensuring TLS identity exists for RU edition...\n");
    EXPECT_TRUE(output.standardError.starts_with("Failed to generate TLS identity: "))
        << output.standardError;
    // The first line break has to be the last character, which means exactly one line. Empty
    // output would pass this too, since size() - 1 wraps around to npos, so the check of the
    // beginning above is needed as well.
    EXPECT_EQ(output.standardError.find('\n'), output.standardError.size() - 1) << output.standardError;
}

// Help goes to standard output with status 0; for an unknown option the same text follows the
// complaint on standard error, with status 2.
TEST_F(ServerMainRunnerTest, HelpAnswersWithTheOptionsAndAnUnknownOptionIsAnErrorWithTheSameText) {
    const system::ChildProcessOutput help = runProgram({"--help"});
    EXPECT_EQ(help.exitStatus, 0) << help.standardError;
    EXPECT_EQ(help.standardError, "");
    for (const char* named : {"--get-id", "--generate-tls", "--background", "--print-temporary-password", "-h, --help",
                              "OV_PORT_OFFSET", "OV_RU_RENDEZVOUS_URL", "OV_TEST_LOGIN_CLOCK_FILE",
                              "OV_TEST_RESTART_TOOLS"})
        EXPECT_NE(help.standardOutput.find(named), std::string::npos) << named;
    // Whatever else is given: help never starts the host.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-h"}, {"--background", "--help"}, {"--nonsense", "-h"}}) {
        const system::ChildProcessOutput output = runProgram(arguments);
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(output.exitStatus, 0);
        EXPECT_EQ(output.standardOutput, help.standardOutput);
    }
    // Only the first unknown option is named: "80" is not mentioned, and --background before it
    // does not start the host.
    const system::ChildProcessOutput unknown = runProgram({"--background", "--port", "80"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.standardOutput, "");
    EXPECT_EQ(unknown.standardError, "orvant-server: unknown option '--port'\n" + help.standardOutput);
    EXPECT_FALSE(fs::exists(PKCS12TLSIdentityLoader::defaultDirectory()));
}

// In this process, with the application start recorded instead of made.
TEST_F(ServerMainRunnerTest, TheExactOptionsAndQtsOwnStartTheApplicationInTheGivenEditionAndAnythingElseIsAnError) {
    // What a command line leads to: the application's start is called, the device ID is printed,
    // or the line is turned down before either.
    enum class Outcome { starts, printsID, refused };
    struct Case {
        std::vector<std::string> arguments; // the program path first
        LicensingEdition edition;
        Outcome outcome;
    };
    // Qt's own options pass with one dash or two, and a value may follow as the next argument or
    // after "=". An option without a value, such as -reverse, is refused when given one, and
    // -platform is refused without its value. Our own options have to match exactly, in case and
    // length.
    const Case cases[] = {
        {{"orvant-server"}, LicensingEdition::ru, Outcome::starts},
        {{"orvant-server", "--background", "--autostart"}, LicensingEdition::global, Outcome::starts},
        {{"orvant-server", "--print-temporary-password", "-platform", "offscreen", "--style=Fusion", "-reverse"},
         LicensingEdition::ru, Outcome::starts},
        {{"orvant-server", "--display", ":3", "--background"}, LicensingEdition::ru, Outcome::starts},
        {{"orvant-server", "--autostart", "--get-id"}, LicensingEdition::global, Outcome::printsID},
        {{"--get-id"}, LicensingEdition::ru, Outcome::printsID}, // the program path counts too
        {{"orvant-server", "--GET-ID"}, LicensingEdition::ru, Outcome::refused},
        {{"orvant-server", "--get-id=1"}, LicensingEdition::ru, Outcome::refused},
        {{"orvant-server", "--get-identity", "--generate-tls-now"}, LicensingEdition::global, Outcome::refused},
        {{"orvant-server", "--background", "stray"}, LicensingEdition::ru, Outcome::refused},
        {{"orvant-server", "-reverse=1"}, LicensingEdition::ru, Outcome::refused},
        {{"orvant-server", "-platform"}, LicensingEdition::ru, Outcome::refused}, // its value missing
        {{"orvant-server", "-"}, LicensingEdition::ru, Outcome::refused},
    };
    for (const Case& c : cases) {
        // argv needs writable characters, so the arguments are copied. The vector must not change
        // after the pointers are taken, since they point into its strings.
        std::vector<std::string> storage = c.arguments;
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        // As in a real main(), argv ends with a null pointer that argc does not count: one
        // argument gives argc 1 and two entries.
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        // Stays empty unless the start is called, which tells "not started" from "started with no
        // arguments".
        std::optional<std::vector<std::string>> started;
        std::optional<LicensingEdition> editionSeen;
        // The edition is read inside the start, which shows that it was set before the application
        // begins and not only by the time run() returns.
        ServerMainRunner::ApplicationStart start = [&](int& count, char** values) {
            started = std::vector<std::string>(values, values + count);
            editionSeen = AppEditionConfig::current().edition();
            return 0;
        };
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = ServerMainRunner::run(c.edition, argc, argv.data(), start);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        const std::string complained = ::testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.arguments.back());
        // Holds for refused lines too: the edition is set whatever the arguments turn out to be.
        EXPECT_EQ(AppEditionConfig::current().edition(), c.edition);
        switch (c.outcome) {
        case Outcome::starts:
            EXPECT_EQ(status, 0);
            // Qt's options are checked but not taken out, so the application gets the full list in
            // its original order.
            EXPECT_EQ(started, c.arguments);
            EXPECT_EQ(editionSeen, c.edition);
            EXPECT_EQ(printed, "");
            EXPECT_EQ(complained, "");
            break;
        case Outcome::printsID:
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(started);
            EXPECT_TRUE(printed.starts_with("Device ID: ")) << printed;
            break;
        case Outcome::refused:
            EXPECT_EQ(status, 2);
            EXPECT_FALSE(started);
            EXPECT_EQ(printed, "");
            // A missing value is reported in the same words as an unknown option.
            EXPECT_TRUE(complained.starts_with("orvant-server: unknown option '")) << complained;
            break;
        }
    }
    // The edition belongs to the whole process, so it is put back for tests that run after this
    // one.
    AppEditionConfig::setEdition(LicensingEdition::ru);
}

// A write to a peer that is gone (a viewer, the X server) fails with EPIPE in the application instead of
// ending the process.
TEST_F(ServerMainRunnerTest, AWriteToAClosedPeerFailsInsteadOfEndingTheProgram) {
    char program[] = "orvant-server";
    char* argv[] = {program, nullptr};
    int argc = 1;
    int failure = 0;
    const int status = ServerMainRunner::run(LicensingEdition::ru, argc, argv, [&](int&, char**) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        // The reading end is already closed, so the write has to fail. errno is saved at once,
        // before the next close() could change it.
        if (::write(ends[1], "x", 1) < 0)
            failure = errno;
        ::close(ends[1]);
        return 0;
    });
    EXPECT_EQ(status, 0);
    // If the signal still had its default effect, the test binary would end at the write and never
    // get here.
    EXPECT_EQ(failure, EPIPE);
}

} // namespace
} // namespace orvant
