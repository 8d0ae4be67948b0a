/*
 * Pins the text forms of the licensing edition and the app language: parsing of raw values, JSON,
 * display names and the language menu of each edition. Parsers get both valid values and near
 * misses, which must give no value rather than a default. The tests share no state, so their order
 * is free.
 */
#include "edition/AppLanguage.h"
#include "edition/LicensingEdition.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace orvant {
namespace {

TEST(LicensingEditionTest, AcceptsOnlyItsExactRawValues) {
    EXPECT_EQ(licensingEditionFromRawValue("global"), LicensingEdition::global);
    EXPECT_EQ(licensingEditionFromRawValue("ru"), LicensingEdition::ru);
    // Matching is exact: wrong case, a trailing space or a language code such as "en" gives
    // nullopt.
    for (const char* raw : {"Global", "RU", "", "ru ", "en"}) {
        EXPECT_EQ(licensingEditionFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST(LicensingEditionTest, TravelsInJsonAsItsRawValue) {
    // nlohmann::json turns a brace list into an object only when every element is a two-item array
    // that starts with a string, so this becomes an array.
    const nlohmann::json encoded = {LicensingEdition::global, LicensingEdition::ru};
    EXPECT_EQ(encoded.dump(), R"(["global","ru"])");
    EXPECT_EQ(encoded.get<std::vector<LicensingEdition>>(),
              (std::vector<LicensingEdition>{LicensingEdition::global, LicensingEdition::ru}));
    EXPECT_THROW(nlohmann::json("RU").get<LicensingEdition>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json(1).get<LicensingEdition>(), nlohmann::json::type_error);
}

TEST(AppLanguageTest, ParsesOnlyTheSixLowerCaseCodes) {
    for (AppLanguage language : allAppLanguages) {
        EXPECT_EQ(appLanguageFromRawValue(rawValue(language)), language);
    }
    EXPECT_EQ(appLanguageFromRawValue("zh"), AppLanguage::chinese);
    for (const char* raw : {"ZH", "Ru", "en-GB", "en_US", "", "e"}) {
        EXPECT_EQ(appLanguageFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST(AppLanguageTest, DisplayNamesAreDistinctAndTheChineseOneIs15Bytes) {
    std::set<std::string_view> names;
    for (AppLanguage language : allAppLanguages) {
        EXPECT_FALSE(displayName(language).empty());
        names.insert(displayName(language));
    }
    // The set drops duplicates, so two languages sharing a name would make it smaller than the
    // language list.
    EXPECT_EQ(names.size(), allAppLanguages.size());
    // size() counts UTF-8 bytes, not characters.
    EXPECT_EQ(displayName(AppLanguage::chinese).size(), 15u);
    EXPECT_EQ(displayName(AppLanguage::russian), "Русский 🇷🇺");
}

TEST(AppLanguageTest, EachEditionOffersItsOwnLanguagesInMenuOrder) {
    const auto global = supportedAppLanguages(LicensingEdition::global);
    // Comparing as vectors checks the order as well as the content.
    EXPECT_EQ(std::vector(global.begin(), global.end()),
              (std::vector{AppLanguage::english, AppLanguage::german, AppLanguage::spanish,
                           AppLanguage::french, AppLanguage::chinese}));
    const auto ru = supportedAppLanguages(LicensingEdition::ru);
    EXPECT_EQ(std::vector(ru.begin(), ru.end()), std::vector{AppLanguage::russian});
}

} // namespace
} // namespace orvant
