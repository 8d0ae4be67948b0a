/*
 * Checks how edition settings are put together from built-in placeholders, a JSON file and
 * environment variables, and that bad input falls back to the placeholders. Tests prepare the file
 * or the variables first and call EditionSettings::load() afterwards, since it reads its sources
 * at each call. AppEditionConfig keeps what it read first, so its tests run in child processes
 * that report through their exit code.
 */
#include "edition/AppEditionConfig.h"
#include "edition/EditionSettings.h"
#include "edition/tests/CleanEditionEnvironment.h"

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace orvant {
namespace {

class EditionSettingsTest : public CleanEditionEnvironment {
protected:
    // The temporary stream closes at the end of its statement, so the content is written before a
    // following load(). Opening truncates, so a second call replaces the earlier content.
    void writeSettingsFile(const std::string& content) {
        std::filesystem::create_directories(configFolder() / "Orvant");
        std::ofstream(configFolder() / "Orvant" / "edition.json") << content;
    }
};

// Holds for settings to which no source contributed; tests of rejected input use it to show that
// nothing of that input got through.
void expectPlaceholders(const EditionSettings& settings) {
    const EditionEndpoints& global = settings.endpoints(LicensingEdition::global);
    const EditionEndpoints& ru = settings.endpoints(LicensingEdition::ru);
    for (const EditionEndpoints* endpoints : {&global, &ru}) {
        EXPECT_TRUE(endpoints->siteURL().host().ends_with(".example")) << endpoints->siteURL().string();
        EXPECT_TRUE(endpoints->supportURL().path().ends_with(".example")) << endpoints->supportURL().string();
        // Without a relay of its own, an edition gets one derived from its site: host h.example
        // leads to the path /ws on h.example over wss.
        EXPECT_EQ(endpoints->rendezvousServerURL().string(), "wss://" + endpoints->siteURL().host() + "/ws");
    }
    EXPECT_NE(global.siteURL().host(), ru.siteURL().host());
    EXPECT_EQ(settings.relayProofLabel(), EditionSettings::defaultRelayProofLabel);
    EXPECT_FALSE(settings.relayCertificateAuthorityFile());
}

TEST_F(EditionSettingsTest, PlaceholdersUnderExampleWithTheRelayOnTheSiteHost) {
    EXPECT_EQ(EditionSettings::settingsFile(), configFolder() / "Orvant" / "edition.json");
    expectPlaceholders(EditionSettings::load());
}

TEST_F(EditionSettingsTest, TheEnvironmentOverridesTheFileWhichOverridesThePlaceholders) {
    // Each field is resolved on its own: the file gives the global site while the environment
    // gives its support address. The key "unknown" is passed over without harm to its neighbours.
    writeSettingsFile(R"({
        "global": {"siteURL": "https://file.test.example:8443/", "supportAddress": "help@file.test.example"},
        "ru": {"rendezvousServerURL": "wss://127.0.0.1:9443/ws", "unknown": 1},
        "relayProofLabel": "file-relay-proof-v01|",
        "relayCAFile": "/etc/orvant/file-relay-ca.pem"
    })");
    EnvironmentOverride environment({{"OV_GLOBAL_SUPPORT_ADDRESS", "env@global.test.example"},
                                     {"OV_RU_SITE_URL", "https://[::1]:7443/"}});
    const EditionSettings settings = EditionSettings::load();

    const EditionEndpoints& global = settings.endpoints(LicensingEdition::global);
    EXPECT_EQ(global.siteURL().string(), "https://file.test.example:8443/");
    EXPECT_EQ(global.supportURL().string(), "mailto:env@global.test.example");
    // No source names a global relay, so it follows the site from the file, port 8443 included.
    EXPECT_EQ(global.rendezvousServerURL().string(), "wss://file.test.example:8443/ws");

    const EditionEndpoints& ru = settings.endpoints(LicensingEdition::ru);
    EXPECT_EQ(ru.siteURL().string(), "https://[::1]:7443/");
    // An explicit relay wins over derivation: port 9443 from the file stays although the site is
    // on port 7443.
    EXPECT_EQ(ru.rendezvousServerURL().string(), "wss://127.0.0.1:9443/ws");
    EXPECT_TRUE(ru.supportURL().path().ends_with(".example"));
    EXPECT_EQ(settings.relayProofLabel(), "file-relay-proof-v01|");
    EXPECT_EQ(settings.relayCertificateAuthorityFile(), "/etc/orvant/file-relay-ca.pem");

    EnvironmentOverride relay({{"OV_RELAY_PROOF_LABEL", "env-relay-proof-v001|"}, {"OV_RELAY_CA_FILE", "/tmp/relay-ca.pem"}});
    EXPECT_EQ(EditionSettings::load().relayProofLabel(), "env-relay-proof-v001|");
    EXPECT_EQ(EditionSettings::load().relayCertificateAuthorityFile(), "/tmp/relay-ca.pem");
}

TEST_F(EditionSettingsTest, AValueThatFailsItsCheckIsLoggedAndLeftOut) {
    struct Case {
        const char* variable;
        const char* value;
    };
    // Rejected here are sites without https or with an extra path or query, support values that
    // aren't exactly one address, relays over plain ws or with the path / instead of /ws, and a
    // relative CA path. The labels accepted by the test above have 21 characters and end in one
    // "|"; those refused here are shorter, end in ":", contain spaces or double the bar.
    const Case cases[] = {
        {"OV_GLOBAL_SITE_URL", "http://plain.test.example/"},
        {"OV_GLOBAL_SITE_URL", "https://site.test.example/connect"},
        {"OV_GLOBAL_SITE_URL", "https://site.test.example/?x=1"},
        {"OV_RU_SITE_URL", "site.test.example"},
        {"OV_RU_SUPPORT_ADDRESS", "no-address"},
        {"OV_RU_SUPPORT_ADDRESS", "a@b.example,c@d.example"},
        {"OV_RU_SUPPORT_ADDRESS", "a@b@c.example"},
        {"OV_RU_SUPPORT_ADDRESS", "@c.example"},
        {"OV_GLOBAL_RENDEZVOUS_URL", "ws://relay.test.example/ws"},
        {"OV_GLOBAL_RENDEZVOUS_URL", "wss://relay.test.example/"},
        {"OV_RU_RENDEZVOUS_URL", ""},
        {"OV_RELAY_PROOF_LABEL", "short-label|"},
        {"OV_RELAY_PROOF_LABEL", "orvant-relay-auth-v1:"},
        {"OV_RELAY_PROOF_LABEL", "orvant relay auth v1|"},
        {"OV_RELAY_PROOF_LABEL", "orvant-relay-auth-v1||"},
        {"OV_RELAY_CA_FILE", "relative/ca.pem"},
    };
    for (const Case& c : cases) {
        EnvironmentOverride environment({{c.variable, c.value}});
        testing::internal::CaptureStderr();
        const EditionSettings settings = EditionSettings::load();
        const std::string log = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        expectPlaceholders(settings);
        EXPECT_NE(log.find(std::string("Ignoring ") + c.variable), std::string::npos) << log;
    }
}

TEST_F(EditionSettingsTest, AFileThatIsNotAJsonObjectOrHoldsNoTextIsLeftOut) {
    // The rows are malformed text, an array at the top level, a number where a URL belongs and a
    // string where an edition object belongs.
    for (const char* content :
         {"{not json", "[1, 2]", R"({"ru": {"siteURL": 5}})", R"({"global": "https://x.test.example/"})"}) {
        writeSettingsFile(content);
        testing::internal::CaptureStderr();
        const EditionSettings settings = EditionSettings::load();
        // The log isn't checked, but the capture must end: googletest allows only one stderr
        // capture at a time.
        testing::internal::GetCapturedStderr();
        SCOPED_TRACE(content);
        expectPlaceholders(settings);
    }
}

// A FIFO in its place once held start-up for good; a link could point the read at anything.
TEST_F(EditionSettingsTest, AFileThatIsNotARegularFileOfTheUsersIsLoggedAndLeftOut) {
    const std::filesystem::path file = configFolder() / "Orvant" / "edition.json";
    const std::filesystem::path elsewhere = configFolder() / "elsewhere.json";
    // The link target is readable JSON with a label in the accepted form, so a load that followed
    // the link would show that label and fail expectPlaceholders().
    writeSettingsFile(R"({"relayProofLabel": "abcdefghijklmnopqrst|"})");
    std::filesystem::rename(file, elsewhere);
    const std::vector<std::function<void()>> makers = {
        [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
        [&] { std::filesystem::create_symlink(elsewhere, file); },
        [&] { std::filesystem::create_symlink("/dev/zero", file); },
    };
    for (const auto& make : makers) {
        // mkfifo and create_symlink fail on a path that exists. On the first pass there is nothing
        // to remove, which is no error; later passes remove a link itself, not its target.
        std::filesystem::remove(file);
        make();
        testing::internal::CaptureStderr();
        const EditionSettings settings = EditionSettings::load();
        const std::string log = testing::internal::GetCapturedStderr();
        expectPlaceholders(settings);
        EXPECT_NE(log.find("Ignoring " + file.string()), std::string::npos) << log;
    }
}

// The edition constants read the settings once, so this runs in a fresh process.
TEST_F(EditionSettingsTest, TheRelayListCanPointAtALoopbackRelay) {
    // The threadsafe style starts the test binary anew for the child, so constants already
    // initialised in this process don't matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnvironmentOverride environment({{"OV_RU_RENDEZVOUS_URL", "wss://127.0.0.1:9443/ws"},
                                     {"OV_GLOBAL_RENDEZVOUS_URL", "wss://127.0.0.2:9443/ws"}});
    // The list holds the ru relay first and the global one second. The child turns the comparison
    // into exit code 0 or 1, and the empty pattern accepts whatever it writes to stderr.
    EXPECT_EXIT(
        {
            const auto& urls = AppEditionConfig::allRendezvousServerURLs();
            const bool pointed = urls[0].string() == "wss://127.0.0.1:9443/ws" &&
                                 urls[1].string() == "wss://127.0.0.2:9443/ws" &&
                                 AppEditionConfig::ru().rendezvousServerURL() == urls[0];
            std::exit(pointed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(PlaceholderURL, NamesAndAddressesReservedForDocumentationAreAndRealOnesIncludingLoopbackAreNot) {
    struct Case {
        const char* url;
        bool placeholder;
    };
    const Case cases[] = {
        {"wss://ru.orvant.example/ws", true},
        {"wss://GLOBAL.Orvant.EXAMPLE./ws", true},
        {"wss://example/ws", true},
        {"wss://relay.invalid:8443/ws", true},
        {"wss://example.com/ws", true},
        {"wss://relay.example.net/ws", true},
        {"wss://a.b.example.org/ws", true},
        {"wss://192.0.2.10/ws", true},
        {"wss://198.51.100.255/ws", true},
        {"wss://203.0.113.1:9443/ws", true},
        {"wss://[2001:db8::1]/ws", true},
        {"wss://127.0.0.1:9443/ws", false},
        {"wss://[::1]:9443/ws", false},
        {"wss://relay.localhost/ws", false},
        {"wss://relay.test/ws", false},
        {"wss://notexample.com/ws", false},
        {"wss://example.community/ws", false},
        {"wss://relay.example.de/ws", false},
        {"wss://192.0.3.10/ws", false},
        {"wss://[2001:db9::1]/ws", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlaceholderURL(URL(c.url)), c.placeholder) << c.url;
}

// The edition constants read the settings once, so each runs in a fresh process.
TEST_F(EditionSettingsTest, OnlyTheConfiguredRelayNodesAreKeptAndThePlaceholdersMeanNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No relay is configured yet, so both editions hold placeholders and the list is empty.
    EXPECT_EXIT(std::exit(AppEditionConfig::configuredRendezvousServerURLs().empty() ? 0 : 1),
                testing::ExitedWithCode(0), "");
    // Configures one edition only: the ru placeholder is dropped, which leaves a list of one.
    EnvironmentOverride environment({{"OV_GLOBAL_RENDEZVOUS_URL", "wss://127.0.0.2:9443/ws"}});
    EXPECT_EXIT(
        {
            const auto& urls = AppEditionConfig::configuredRendezvousServerURLs();
            std::exit(urls.size() == 1 && urls[0].string() == "wss://127.0.0.2:9443/ws" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orvant
