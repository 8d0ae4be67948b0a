/*
 * Takes the server app model through its password life: first start, saving, taking over a legacy
 * text file, refusing an unusable verifier file, generating and copying. Permission polling and
 * the health report are checked here too. A test prepares files or fake host values, gets a model
 * from startedModel(), and then compares the model's properties with the files, the host's
 * recorded calls and the login checker. Saving and refreshing finish only in settle(), so outcomes
 * are read after it. Folder, host and checker belong to the fixture, which lets a second model
 * start on what the first one left.
 */
#include "server-app/model/testing/ModelFixture.h"

#include "security/FilePasswordVerifierStore.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>

namespace orvant {
namespace {

using namespace std::chrono_literals;

class ModelPasswordTest : public ModelFixture {
protected:
    std::filesystem::path verifierFile() const { return supportFolder() / "Password Verifier.bin"; }
    std::filesystem::path legacyFile() const { return supportFolder() / "Server Password.txt"; }

    // Call it before the model starts, because the start reads the file. A second call replaces
    // the text, as ofstream truncates, and the mode ends up as 0600 whatever the umask is.
    void writeLegacyPassword(const std::string& text) {
        std::filesystem::create_directories(supportFolder());
        std::ofstream(legacyFile()) << text;
        std::filesystem::permissions(legacyFile(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_write);
    }

    // Gives the bytes with their spaces and newlines, so that even a trimmed rewrite of the file
    // would be noticed. A missing file gives an empty string.
    std::string legacyContents() const {
        std::ifstream in(legacyFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The start-up check is still queued when makeModel() returns; without settle() the properties
    // would show the values from before it. A second call starts from the files and host values as
    // they are then.
    ServerAppModel& startedModel(const AppEditionConfig& edition = AppEditionConfig::global()) {
        auto& model = makeModel(edition);
        settle();
        return model;
    }
};

TEST_F(ModelPasswordTest, AFreshInstallationHasNoPasswordAndAnIdentity) {
    auto& model = startedModel();
    EXPECT_FALSE(model.passwordConfigured());
    EXPECT_EQ(model.status().toStdString(), "Stopped");
    EXPECT_EQ(model.tlsKeyAccessStatus().toStdString(), "File-backed PKCS#12 (0600, owner-only files)");
    EXPECT_EQ(model.password(), QString());
    // The start issued a temporary password without grace.
    EXPECT_EQ(host.temporaryPasswordRotations, std::vector<bool>{false});

    // The failure is picked up by the start-up check, so it is set first and then a second model
    // is started to see it.
    host.tlsIdentityFailure = "/data/Orvant/TLS: Refused /data/Orvant/TLS/server-key.der: it is a symbolic link";
    EXPECT_EQ(startedModel().tlsKeyAccessStatus().toStdString(),
              "TLS identity cannot be used: " + *host.tlsIdentityFailure);
}

TEST_F(ModelPasswordTest, SavingNeedsEightBytesAndActivatesTheVerifier) {
    auto& model = startedModel();
    // Seven ASCII characters are seven bytes, one below the minimum, so the save ends before any
    // derivation is queued.
    model.setPassword(QStringLiteral("seven77"));
    model.savePassword();
    EXPECT_EQ(model.toastMessage().toStdString(), "Password must contain at least 8 characters");
    EXPECT_TRUE(host.background.empty());

    model.setPassword(QStringLiteral("eight888"));
    model.savePassword();
    // The derivation runs as background work, so this status is visible only between
    // savePassword() and settle().
    EXPECT_EQ(model.status().toStdString(), "Deriving password verifier…");
    settle();
    EXPECT_EQ(model.status().toStdString(), "Password verifier saved in owner-only file");
    EXPECT_EQ(model.toastMessage().toStdString(), "Password saved and activated!");
    EXPECT_TRUE(model.passwordConfigured());
    // The model keeps the verifier, not the typed text.
    EXPECT_EQ(model.password(), QString());
    // A new password must also end resumption through earlier tokens; one save makes exactly one
    // revocation.
    EXPECT_EQ(host.resumeTokenRevocations, 1);
    // Blanks around the typed text do not count, so a password pasted with spaces still passes.
    EXPECT_TRUE(checker->check(" eight888 ").success);
    ASSERT_TRUE(FilePasswordVerifierStore(verifierFile()).load());
    EXPECT_FALSE(std::filesystem::exists(legacyFile()));

    // Four Cyrillic letters are eight bytes.
    model.setPassword(QStringLiteral("пароль").left(4));
    model.savePassword();
    settle();
    EXPECT_TRUE(checker->check("паро").success);
    // Activation replaces the verifier in the checker, so the former password fails without a
    // restart.
    EXPECT_FALSE(checker->check("eight888").success);
}

TEST_F(ModelPasswordTest, ALegacyPasswordFileYieldsAVerifierOnceAndIsLeftAlone) {
    // The verifier comes from the trimmed text, while the file keeps its spaces and newline.
    writeLegacyPassword("  legacy-secret\n");
    auto& model = startedModel();
    EXPECT_TRUE(model.passwordConfigured());
    EXPECT_EQ(model.password(), QString()); // never shown again
    EXPECT_TRUE(checker->check("legacy-secret").success);
    EXPECT_TRUE(std::filesystem::exists(verifierFile()));
    EXPECT_EQ(legacyContents(), "  legacy-secret\n");

    // Once a verifier exists the file is not read again: a new text in it changes nothing.
    writeLegacyPassword("another-secret");
    // A fresh checker has nothing left from the first model, so the success below comes from what
    // the second start loads.
    checker = std::make_unique<WebLoginChecker>(WebLoginChecker::Dependencies{
        LicensingEdition::global, store, grants, [] {
            return std::string("123456789");
        }});
    startedModel();
    EXPECT_TRUE(checker->check("legacy-secret").success);
    EXPECT_FALSE(checker->check("another-secret").success);
}

TEST_F(ModelPasswordTest, AShortLegacyPasswordGivesNoVerifier) {
    // Five bytes are below the minimum of eight, and a legacy password gets no exemption from that
    // rule.
    writeLegacyPassword("short");
    EXPECT_FALSE(startedModel().passwordConfigured());
    EXPECT_FALSE(std::filesystem::exists(verifierFile()));
}

// A corrupt or linked verifier once left the host without a listener and the log silent; the window said
// why only in "Keychain" words.
TEST_F(ModelPasswordTest, AVerifierFileThatCannotBeUsedIsLoggedAndShownWithItsFileAndNothingElseChanges) {
    std::filesystem::create_directories(supportFolder());
    const std::filesystem::path elsewhere = folder.path() / "elsewhere.bin";
    // The link will point at a proper verifier, so only the link itself can be the reason for the
    // refusal.
    FilePasswordVerifierStore(elsewhere).save(PasswordVerifier::create("password1", 1000));
    const struct {
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {[&] {
             std::ofstream(verifierFile()) << "not a record";
             // Mode 0600 rules out the permissions as a reason, which leaves the content as the
             // thing refused.
             std::filesystem::permissions(verifierFile(), std::filesystem::perms(0600),
                                          std::filesystem::perm_options::replace);
         },
         "its content is malformed"},
        {[&] { std::filesystem::create_symlink(elsewhere, verifierFile()); },
         "Refused " + verifierFile().string() + ": it is a symbolic link"},
    };
    for (const auto& c : cases) {
        // Clears the file of the previous case; for a link this removes the link and not its
        // target. On the first pass nothing is there, which remove() accepts.
        std::filesystem::remove(verifierFile());
        c.make();
        ::testing::internal::CaptureStderr();
        auto& model = startedModel();
        const std::string log = ::testing::internal::GetCapturedStderr();
        const std::string expected = "The password verifier " + verifierFile().string() + " cannot be used: " + c.reason;
        EXPECT_EQ(model.status().toStdString(), expected);
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        // The start ends at the verifier, before the TLS identity is looked at, so this text keeps
        // its initial value.
        EXPECT_EQ(model.tlsKeyAccessStatus().toStdString(), "Checking…");
        EXPECT_FALSE(model.passwordConfigured());
        EXPECT_TRUE(servers.natives.empty());
    }
}

TEST_F(ModelPasswordTest, GeneratedPasswordsAvoidLookalikesAndReachTheClipboardOnlyWhenCopied) {
    auto& model = startedModel();
    // No password has been typed or generated yet, so there is nothing to copy and the clipboard
    // must stay untouched.
    model.copyPasswordToClipboard();
    EXPECT_TRUE(host.clipboard.empty());

    // The characters are random, so one round could miss a wrong one; fifty rounds make it likely
    // to show.
    for (int i = 0; i < 50; ++i) {
        model.generateSecurePassword();
        auto password = model.password().toStdString();
        ASSERT_EQ(password.size(), 12u);
        EXPECT_EQ(password.find_first_not_of(PermanentPasswordRules::alphabet), std::string::npos) << password;
        // Checked against a list of its own, because the test above would pass a lookalike that
        // had slipped into the alphabet.
        EXPECT_EQ(password.find_first_of("ilo0IO1"), std::string::npos) << password;
    }
    EXPECT_TRUE(host.clipboard.empty());
    EXPECT_EQ(model.toastMessage().toStdString(), "Secure password generated");
    model.copyPasswordToClipboard();
    EXPECT_EQ(host.clipboard, std::vector<std::string>{model.password().toStdString()});
    EXPECT_EQ(model.toastMessage().toStdString(), "Password copied to clipboard!");
}

TEST_F(ModelPasswordTest, AMissingRightIsPolledUntilBothAreGranted) {
    // Accessibility comes first, screen recording second.
    host.permissions = {true, false};
    auto& model = startedModel();
    EXPECT_TRUE(model.accessibilityGranted());
    EXPECT_FALSE(model.screenRecordingGranted());
    // Counted after the start, so that only reads made by the poll are compared.
    auto reads = host.permissionReads;

    // The poll has a period of five seconds, so this step gives exactly one more read.
    scheduler.advance(5s);
    settle();
    EXPECT_EQ(host.permissionReads, reads + 1);
    host.permissions = {true, true};
    scheduler.advance(5s);
    settle();
    EXPECT_TRUE(model.screenRecordingGranted());
    // The tick that saw both granted ended the poll.
    reads = host.permissionReads;
    // Sixty seconds would hold twelve ticks, so a poll that was still running would raise the
    // count.
    scheduler.advance(60s);
    settle();
    EXPECT_EQ(host.permissionReads, reads);
}

TEST_F(ModelPasswordTest, TheHealthReportIsWrittenWhenAWatchedValueChanges) {
    host.permissions = {false, false};
    auto& model = startedModel();
    auto file = supportFolder() / "Server Health Global.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    // With the file deleted, its existence becomes the signal: it is back only if a refresh wrote
    // it.
    std::filesystem::remove(file);

    model.refreshPermissionsAndHealth();
    settle();
    EXPECT_FALSE(std::filesystem::exists(file)); // nothing changed
    model.setAllowPhysicalFallback(false);
    model.refreshPermissionsAndHealth();
    settle();
    EXPECT_FALSE(std::filesystem::exists(file)); // the fallback alone is not watched

    // A permission is watched, so this change writes the report, and the fallback set earlier
    // comes along with its current value.
    host.permissions = {true, false};
    model.refreshPermissionsAndHealth();
    settle();
    std::ifstream in(file);
    auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["accessibilityGranted"], true);
    EXPECT_EQ(report["physicalFallbackAllowed"], false);
    EXPECT_EQ(report["status"], "Stopped");
}

} // namespace
} // namespace orvant
