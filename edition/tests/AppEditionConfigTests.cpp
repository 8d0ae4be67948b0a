/*
 * Tests the two editions' settings, the switch between them, and how environment variables shift
 * ports and turn on developer mode. Two things are shared by the whole process: the current
 * edition and the environment. Tests that change the edition therefore set it explicitly first or
 * put it back, and variables are set through scoped overrides. Whatever depends on nothing having
 * run before is checked in a separate process. Expected ports and brand names follow from whether
 * this binary's own application id marks it as a developer build.
 */
#include "edition/AppEditionConfig.h"
#include "edition/AppLanguage.h"
#include "edition/ApplicationId.h"
#include "edition/EditionConfigError.h"
#include "edition/tests/CleanEditionEnvironment.h"

#include <algorithm>
#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace orvant {
namespace {

using AppEditionConfigTest = CleanEditionEnvironment;

// Developer mode holds without any variable when this is true, so the tests below then expect an
// offset of 100 and the "[DEV] " prefix.
const bool compiledAsDeveloperBuild = applicationId().ends_with(".dev");

// What a process has before anything else ran in it, seen in a process of its own: a death test runs
// this binary again for just this statement, so the other tests of this one (or an earlier repetition)
// cannot have set an edition or given a warning first.
template <class Statement>
void expectInAFreshProcess(Statement statement,
                           const ::testing::Matcher<const std::string&>& standardError = ::testing::_) {
    // The "fast" style would only fork, and the child would inherit the parent's memory, with any
    // edition already set and any warning already given.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed EXPECT inside the statement is recorded only in the child, so the exit code has to
    // carry it to the parent: 1 on failure, which ExitedWithCode(0) rejects. The matcher sees what
    // the child wrote to standard error.
    EXPECT_EXIT(
        {
            statement();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), standardError);
}

TEST_F(AppEditionConfigTest, CurrentIsRuUntilSetEditionAndEveryReadIsACopy) {
    expectInAFreshProcess([] {
        EXPECT_EQ(AppEditionConfig::current().edition(), LicensingEdition::ru);
        EXPECT_EQ(AppEditionConfig::current().siteURL(), AppEditionConfig::ru().siteURL());
    });

    // The starting edition is set rather than assumed, as another test in this process may have
    // changed it.
    AppEditionConfig::setEdition(LicensingEdition::ru);
    // Held by value across the switch: if current() handed out shared state, the checks on
    // `before` further down would see the global edition and 49393 instead of 49383.
    const AppEditionConfig before = AppEditionConfig::current();
    const auto relaysBefore = AppEditionConfig::allRendezvousServerURLs();

    AppEditionConfig::setEdition(LicensingEdition::global);
    const AppEditionConfig after = AppEditionConfig::current();
    EXPECT_EQ(after.edition(), LicensingEdition::global);
    EXPECT_EQ(after.siteURL(), AppEditionConfig::global().siteURL());
    EXPECT_EQ(after.defaultHttpsPort(), 49393 + AppEditionConfig::portOffset());
    EXPECT_EQ(before.edition(), LicensingEdition::ru);
    EXPECT_EQ(before.defaultHttpsPort(), 49383 + AppEditionConfig::portOffset());
    EXPECT_EQ(AppEditionConfig::allRendezvousServerURLs(), relaysBefore);

    // Goes back to the edition a fresh process starts with.
    AppEditionConfig::setEdition(LicensingEdition::ru);
    EXPECT_EQ(AppEditionConfig::current().edition(), LicensingEdition::ru);
}

TEST_F(AppEditionConfigTest, RelayListIsTheRuNodeThenTheGlobalNode) {
    const auto& urls = AppEditionConfig::allRendezvousServerURLs();
    // The order belongs to the editions, not to which one is current: this test sets none, and the
    // one above finds the list unchanged after a switch.
    EXPECT_EQ(urls[0], AppEditionConfig::ru().rendezvousServerURL());
    EXPECT_EQ(urls[1], AppEditionConfig::global().rendezvousServerURL());
    EXPECT_NE(urls[0].host(), urls[1].host());
    for (const URL& url : urls) {
        EXPECT_EQ(url.scheme(), "wss");
        EXPECT_EQ(url.path(), "/ws");
    }
}

TEST_F(AppEditionConfigTest, DeveloperModeFromTheVariableOrTheApplicationId) {
    struct Case {
        const char* devMode;
        const char* applicationId;
        bool expected;
    };
    // Either source is enough, and the variable cannot switch off what the id switches on: "0"
    // with a ".dev" id is still true. Only "1" and "true" in any letter case count, without
    // trimming, so "1 " does not. The id has to end in ".dev", which ".devx" does not. A null
    // devMode means unset, as opposed to set but empty.
    const Case cases[] = {
        {nullptr, "local.orvant.server", false},
        {"1", "local.orvant.server", true},
        {"TRUE", "local.orvant.server", true},
        {"tRuE", "local.orvant.server", true},
        {"yes", "local.orvant.server", false},
        {"0", "local.orvant.server", false},
        {"false", "local.orvant.server", false},
        {"1 ", "local.orvant.server", false},
        {"", "local.orvant.server", false},
        {nullptr, "local.orvant.server.dev", true},
        {"yes", "local.orvant.server.dev", true},
        {"0", "local.orvant.server.dev", true},
        {"false", "local.orvant.server.dev", true},
        {nullptr, "local.orvant.server.devx", false},
        {nullptr, "", false},
    };
    for (const Case& c : cases) {
        EnvironmentOverride environment({{"OV_DEV_MODE", c.devMode}});
        EXPECT_EQ(AppEditionConfig::isDevMode(c.applicationId), c.expected)
            << (c.devMode ? c.devMode : "(unset)") << " / " << c.applicationId;
    }
    // The form without an argument is checked outside the loop, where no row's override is in
    // scope, so the binary's own id decides.
    EXPECT_EQ(AppEditionConfig::isDevMode(), compiledAsDeveloperBuild);
}

TEST_F(AppEditionConfigTest, PortOffsetParsing) {
    struct Case {
        const char* devMode;
        const char* offset;
        std::uint16_t expected; // 0xFFFF: the default offset
    };
    // Usable as a marker because no accepted offset comes near it; the largest is 16142.
    constexpr std::uint16_t byDefault = 0xFFFF;
    // The whole text has to be a decimal number: a sign and leading zeros are fine, blanks and
    // "0x10" are not. "-0" counts as 0, while "-1" falls back. 70000 and the twenty-digit number
    // fall back too instead of wrapping around. 16142 is the last offset that fits, as 49393 +
    // 16142 = 65535.
    const Case cases[] = {
        {nullptr, nullptr, byDefault},
        {"TRUE", nullptr, byDefault},
        {nullptr, "+5", 5},
        {nullptr, "5", 5},
        {nullptr, "005", 5},
        {nullptr, "5 ", byDefault},
        {nullptr, " 5", byDefault},
        {nullptr, "-1", byDefault},
        {nullptr, "abc", byDefault},
        {nullptr, "70000", byDefault},
        {nullptr, "", byDefault},
        {nullptr, "-0", 0},
        {nullptr, "+", byDefault},
        {nullptr, "0x10", byDefault},
        {"1", "0", 0},
        {"1", "5 ", byDefault},
        {"1", "-0", 0},
        {nullptr, "16142", 16142},
        {nullptr, "99999999999999999999", byDefault},
    };
    for (const Case& c : cases) {
        EnvironmentOverride environment({{"OV_DEV_MODE", c.devMode}, {"OV_PORT_OFFSET", c.offset}});
        // Every non-null devMode in this table is "1" or "TRUE", so being set is enough to mean
        // developer mode.
        const bool devMode = c.devMode != nullptr || compiledAsDeveloperBuild;
        // A valid offset replaces the default and is not added to it: "1" with "0" gives 0, not
        // 100.
        const std::uint16_t expected = c.expected == byDefault ? (devMode ? 100 : 0) : c.expected;
        EXPECT_EQ(AppEditionConfig::portOffset(), expected)
            << (c.devMode ? c.devMode : "(unset)") << " / " << (c.offset ? c.offset : "(unset)");
    }
}

TEST_F(AppEditionConfigTest, AnOffsetThatWouldCarryAPortPast65535FallsBackAndWarnsOnce) {
    // One more than fits: 49393 + 16143 = 65536. The global HTTPS port is the highest base port of
    // both editions, so it sets the limit.
    EnvironmentOverride environment({{"OV_PORT_OFFSET", "16143"}});
    const std::uint16_t defaultOffset = compiledAsDeveloperBuild ? 100 : 0;
    EXPECT_EQ(AppEditionConfig::portOffset(), defaultOffset);
    EXPECT_EQ(AppEditionConfig::global().defaultHttpsPort(), 49393 + defaultOffset);

    // The warning: once in a process, however often the offset is read.
    const auto warnedOnce = [](const std::string& log) {
        const std::string warning = "OV_PORT_OFFSET 16143";
        const std::size_t at = log.find(warning);
        // Searching again from one character further on proves there is no second occurrence, so
        // this is true for exactly one warning.
        return at != std::string::npos && log.find(warning, at + 1) == std::string::npos;
    };
    // The reads above may already have used up this process's single warning, hence the fresh one.
    // The offset is read directly and through a port, since both ways share the same limit of one.
    expectInAFreshProcess(
        [] {
            AppEditionConfig::portOffset();
            AppEditionConfig::global().defaultHttpsPort();
            AppEditionConfig::portOffset();
        },
        ::testing::Truly(warnedOnce));
}

TEST_F(AppEditionConfigTest, BrandNamesPortsAndLanguagesOfBothEditions) {
    const AppEditionConfig& global = AppEditionConfig::global();
    const AppEditionConfig& ru = AppEditionConfig::ru();
    // Worked out from the build alone, so these values hold only until the override near the end
    // of this test.
    const std::string devPrefix = compiledAsDeveloperBuild ? "[DEV] " : "";
    const std::uint16_t offset = compiledAsDeveloperBuild ? 100 : 0;

    EXPECT_EQ(global.edition(), LicensingEdition::global);
    EXPECT_EQ(ru.edition(), LicensingEdition::ru);
    EXPECT_EQ(global.brandName(), devPrefix + "Tolvane Server");
    EXPECT_EQ(ru.brandName(), devPrefix + "Brasken Сервер RU");
    EXPECT_TRUE(global.isLanguagePickerVisible());
    EXPECT_FALSE(ru.isLanguagePickerVisible());
    for (const AppEditionConfig* config : {&global, &ru}) {
        const auto supported = supportedAppLanguages(config->edition());
        // value() throws when the default code names no known language, which also fails the test.
        EXPECT_NE(std::find(supported.begin(), supported.end(),
                            appLanguageFromRawValue(config->defaultLanguageCode()).value()),
                  supported.end());
        EXPECT_NE(config->siteURL().host(), "");
        // Expects the relay node on the site's host, which is where it lives when no address of
        // its own is given.
        EXPECT_EQ(config->rendezvousServerURL().host(), config->siteURL().host());
    }
    EXPECT_EQ(global.defaultLanguageCode(), "en");
    EXPECT_EQ(ru.defaultLanguageCode(), "ru");

    struct Ports {
        std::uint16_t http, https, control, media;
        bool operator==(const Ports&) const = default;
    };
    const auto portsOf = [](const AppEditionConfig& config) {
        return Ports{config.defaultHttpPort(), config.defaultHttpsPort(), config.defaultControlPort(),
                     config.defaultMediaPort()};
    };
    const auto shifted = [](Ports ports, std::uint16_t by) {
        // Adding two std::uint16_t gives an int, and list initialization refuses to narrow that
        // without the casts.
        return Ports{
            static_cast<std::uint16_t>(ports.http + by), static_cast<std::uint16_t>(ports.https + by),
            static_cast<std::uint16_t>(ports.control + by), static_cast<std::uint16_t>(ports.media + by)};
    };
    const Ports globalBase{49390, 49393, 49372, 49373};
    const Ports ruBase{49380, 49383, 49370, 49371};
    EXPECT_TRUE(portsOf(global) == shifted(globalBase, offset));
    EXPECT_TRUE(portsOf(ru) == shifted(ruBase, offset));

    // `global` and `ru` were obtained before this override, so the checks show that names and
    // ports are worked out at each call: 49393 becomes 49493 on the same object.
    EnvironmentOverride devMode({{"OV_DEV_MODE", "TRUE"}});
    EXPECT_EQ(global.brandName(), "[DEV] Tolvane Server");
    EXPECT_EQ(global.defaultHttpsPort(), 49393 + 100);
    {
        // The explicit offset wins over developer mode's 100, so the ru ports become 49385, 49388,
        // 49375 and 49376.
        EnvironmentOverride offsetFive({{"OV_PORT_OFFSET", "+5"}});
        EXPECT_TRUE(portsOf(ru) == shifted(ruBase, 5));
    }
}

TEST_F(AppEditionConfigTest, ConstructionRefusesSettingsOfTheWrongKind) {
    struct Case {
        const char* siteURL;
        const char* supportURL;
        const char* rendezvousServerURL;
        const char* languageCode;
        EditionConfigError::Case expected;
    };
    using enum EditionConfigErrorCase;
    // Each row spoils one argument and keeps the others valid, so the error case tells which check
    // refused it: a site without TLS, a support address that is a web page, a relay URL with a
    // query, a language code in capitals. All the texts are well-formed URLs, so the URL
    // constructor, which throws the same type, is not what fails.
    const Case cases[] = {
        {"http://s.example/", "mailto:a@s.example", "wss://s.example/ws", "en", invalidSiteURL},
        {"https://s.example/", "https://s.example/", "wss://s.example/ws", "en", invalidSupportAddress},
        {"https://s.example/", "mailto:a@s.example", "wss://s.example/ws?x", "en",
         invalidRendezvousServerURL},
        {"https://s.example/", "mailto:a@s.example", "wss://s.example/ws", "EN", unknownLanguageCode},
    };
    for (const Case& c : cases) {
        try {
            AppEditionConfig(LicensingEdition::global, "Brand", URL(c.siteURL), URL(c.supportURL),
                             URL(c.rendezvousServerURL), true, c.languageCode, 1, 2, 3, 4);
            // Reached only when the constructor accepted the row. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted " << c.siteURL << " " << c.supportURL << " " << c.rendezvousServerURL
                          << " " << c.languageCode;
        } catch (const EditionConfigError& error) {
            EXPECT_EQ(error.errorCase(), c.expected);
        }
    }
}

TEST_F(AppEditionConfigTest, ConcurrentReadersAlwaysGetAWholeEdition) {
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    const auto reader = [&] {
        while (!stop.load()) {
            // The copy's own edition picks what it is compared with, so a switch right after the
            // read does no harm; only a copy mixing fields of both editions counts as torn.
            const AppEditionConfig config = AppEditionConfig::current();
            const AppEditionConfig& expected = config.edition() == LicensingEdition::ru
                                                   ? AppEditionConfig::ru()
                                                   : AppEditionConfig::global();
            if (config.siteURL() != expected.siteURL() || config.brandName() != expected.brandName()) {
                torn.fetch_add(1);
            }
        }
    };
    std::vector<std::jthread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back(reader);
    }
    for (int i = 0; i < 2000; ++i) {
        AppEditionConfig::setEdition(i % 2 == 0 ? LicensingEdition::global : LicensingEdition::ru);
    }
    // Has to come before the clear(): destroying a std::jthread joins it, and the readers loop
    // until they see this flag. Once joined, they can no longer change `torn`, so the final count
    // is complete.
    stop.store(true);
    readers.clear();
    AppEditionConfig::setEdition(LicensingEdition::ru);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace orvant
