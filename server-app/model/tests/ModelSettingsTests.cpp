/*
 * Checks how stored settings become the values a model starts with. A test puts raw values into a
 * settings file in a temporary folder, calls restoreSettings() with an edition and a base name,
 * and compares the result. Absent or out-of-range values give the default, and valid ones are
 * kept. The start language is tested apart through startLanguage(), which takes the stored text as
 * an argument and needs no store.
 */
#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "server-app/model/ModelSettings.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

class ModelSettingsTest : public ::testing::Test {
protected:
    // Both variables are cleared before the store is built, so that the shell running the tests
    // cannot influence the defaults.
    EnvironmentOverride environment{{"OV_PORT_OFFSET", nullptr}, {"OV_DEV_MODE", nullptr}};
    testing::TemporaryFolder folder;
    // Declared after the folder because it is built from the folder's path; on destruction the
    // store goes first.
    system::SettingsStore settings{folder.path() / "settings.json"};
};

TEST_F(ModelSettingsTest, EmptySettingsGiveTheDefaults) {
    const auto& edition = AppEditionConfig::global();
    auto restored = restoreSettings(settings, edition, "studio");

    // The default name is the given base name with the edition in brackets. An empty base name
    // gives "Orvant Server (RU)" in the next test.
    EXPECT_EQ(restored.serviceName, "studio (Global)");
    EXPECT_FALSE(restored.captureServerCursor);
    EXPECT_TRUE(restored.preventSleepWhileRunning);
    EXPECT_TRUE(restored.preventSleepOnAC);
    EXPECT_FALSE(restored.preventDisplaySleepWhileRunning);
    EXPECT_EQ(restored.batterySleepPolicy, BatterySleepPolicy::keepAwakeAboveThreshold);
    EXPECT_EQ(restored.batteryThresholdPercent, 20);
    EXPECT_TRUE(restored.webAccessEnabled);
    EXPECT_TRUE(restored.allowConnectByID);
    EXPECT_EQ(restored.webPort, edition.defaultHttpPort());
    EXPECT_EQ(restored.webHttpsPort, edition.defaultHttpsPort());
    EXPECT_FALSE(restored.isCustomIP);
    EXPECT_EQ(restored.customIP, "");
    EXPECT_EQ(restored.selectedInterfaceId, std::nullopt);
    EXPECT_EQ(restored.language, AppLanguage::english);
    // Defaults are not written until the user changes something.
    EXPECT_FALSE(settings.contains(ModelSettingsKeys(LicensingEdition::global).serviceName));
}

TEST_F(ModelSettingsTest, StoredValuesOutsideTheirRangesGiveTheDefaults) {
    struct Case {
        std::optional<std::int64_t> threshold;
        int expected;
    };
    // The range is 5 to 100 with both ends included. A value outside it is not clamped, or 101
    // would give 100; instead 4, 101 and -3 all give 20.
    for (auto [threshold, expected] : {Case{std::nullopt, 20}, Case{4, 20}, Case{5, 5}, Case{100, 100},
                                       Case{101, 20}, Case{-3, 20}}) {
        if (threshold) {
            settings.set(ModelSettingsKeys::batteryThresholdPercent, *threshold);
        } else {
            // The cases share one store, so the value of an earlier case would remain if it were
            // merely not written.
            settings.remove(ModelSettingsKeys::batteryThresholdPercent);
        }
        EXPECT_EQ(restoreSettings(settings, AppEditionConfig::ru(), "").batteryThresholdPercent, expected)
            << threshold.value_or(0);
    }

    // Keys reached through this object belong to one edition, while the static ones are shared.
    // The restore below therefore has to use the same edition.
    ModelSettingsKeys keys(LicensingEdition::ru);
    // Each value breaks another rule: an unknown policy, a port below 1024, a port above 65535, an
    // empty name, and text where a boolean belongs.
    settings.set(ModelSettingsKeys::batteryPolicy, std::string("sometimes"));
    settings.set(keys.httpsPort, std::int64_t{80});
    settings.set(keys.httpPort, std::int64_t{65536});
    settings.set(keys.serviceName, std::string(""));
    settings.set(ModelSettingsKeys::webAccessEnabled, std::string("yes"));
    auto restored = restoreSettings(settings, AppEditionConfig::ru(), "");
    EXPECT_EQ(restored.batterySleepPolicy, BatterySleepPolicy::keepAwakeAboveThreshold);
    EXPECT_EQ(restored.webHttpsPort, AppEditionConfig::ru().defaultHttpsPort());
    EXPECT_EQ(restored.webPort, AppEditionConfig::ru().defaultHttpPort());
    EXPECT_EQ(restored.serviceName, "Orvant Server (RU)");
    EXPECT_TRUE(restored.webAccessEnabled);
}

TEST_F(ModelSettingsTest, StoredValuesInRangeAreKept) {
    ModelSettingsKeys keys(LicensingEdition::global);
    settings.set(ModelSettingsKeys::batteryPolicy, std::string("keepAwake"));
    // A stored number 0 counts as false. The default is true, so a value that was ignored would
    // show.
    settings.set(ModelSettingsKeys::preventSleepWhileRunning, std::int64_t{0});
    settings.set(ModelSettingsKeys::captureServerCursor, true);
    // The lowest port that is accepted, so it must be kept and not replaced by the default.
    settings.set(keys.httpsPort, std::int64_t{1024});
    settings.set(keys.allowConnectByID, false);
    settings.set(keys.serviceName, std::string("Desk"));
    settings.set(ModelSettingsKeys::isCustomIP, true);
    settings.set(ModelSettingsKeys::customIP, std::string("10.1.2.3"));
    settings.set(ModelSettingsKeys::selectedInterfaceId, std::string("eth1"));

    auto restored = restoreSettings(settings, AppEditionConfig::global(), "studio");
    EXPECT_EQ(restored.batterySleepPolicy, BatterySleepPolicy::keepAwake);
    EXPECT_FALSE(restored.preventSleepWhileRunning);
    EXPECT_TRUE(restored.captureServerCursor);
    EXPECT_EQ(restored.webHttpsPort, 1024);
    EXPECT_FALSE(restored.allowConnectByID);
    EXPECT_EQ(restored.serviceName, "Desk");
    EXPECT_TRUE(restored.isCustomIP);
    EXPECT_EQ(restored.customIP, "10.1.2.3");
    EXPECT_EQ(restored.selectedInterfaceId, "eth1");
}

TEST_F(ModelSettingsTest, StartLanguageFollowsTheEdition) {
    struct Case {
        LicensingEdition edition;
        std::optional<std::string_view> stored;
        AppLanguage expected;
    };
    // The ru edition ignores the stored choice. The global one compares the code exactly, so "de"
    // gives German but "de " with a blank and "RU" give English; "ru" gives English there as well.
    for (const auto& [edition, stored, expected] : {
             Case{LicensingEdition::ru, std::nullopt, AppLanguage::russian},
             Case{LicensingEdition::ru, "de", AppLanguage::russian},
             Case{LicensingEdition::global, std::nullopt, AppLanguage::english},
             Case{LicensingEdition::global, "de", AppLanguage::german},
             Case{LicensingEdition::global, "zh", AppLanguage::chinese},
             Case{LicensingEdition::global, "ru", AppLanguage::english},
             Case{LicensingEdition::global, "RU", AppLanguage::english},
             Case{LicensingEdition::global, "de ", AppLanguage::english},
         }) {
        EXPECT_EQ(startLanguage(edition, stored), expected) << stored.value_or("none");
    }
}

} // namespace
} // namespace orvant
