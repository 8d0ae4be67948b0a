/*
 * Checks the server's text tables by looking texts up by key and language. Expected texts are
 * listed in one fixed language order and paired by index with allAppLanguages, so a change to that
 * order has to be made in the lists here too. The live client count is built by a function of its
 * own and checked apart from the keys. The last test covers the edition that shows Russian
 * whatever is stored.
 */
#include "server-app/model/ModelSettings.h"
#include "server-app/model/ServerL10n.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {
namespace {

// The keys the window's views ask for most; every text of the tables is checked to be non-empty when it is
// compiled.
const char* const keys[] = {"appTitle", "statusStopped", "hostIPLabel", "manualInput", "autoDetected",
                            "copyLink", "openInBrowser", "sidebarRunning", "barOnline", "linkCopied"};

// A missing key becomes an empty string here, so missing and empty texts fail the same check, and
// the message names the key and language.
TEST(ServerL10nTest, EveryKeyHasATextInEveryLanguage) {
    for (AppLanguage language : allAppLanguages) {
        for (const char* key : keys)
            EXPECT_FALSE(ServerL10n::text(key, language).value_or("").empty()) << key << " " << rawValue(language);
        // A count of 0 is a text like the others and not left blank.
        EXPECT_FALSE(ServerL10n::telemetryLiveClients(language, 0).empty()) << rawValue(language);
    }
}

// Compares whole texts, among them ones that are equal in several languages, such as "Auto" in
// five of the six.
TEST(ServerL10nTest, TextsWithRulesOfTheirOwnReadAsWrittenInAllSixLanguages) {
    struct Case {
        const char* key;
        // One text for each entry of allAppLanguages: the loop's index runs over the languages and
        // reads this list without checking its length.
        std::vector<std::string_view> texts; // ru, en, de, es, fr, zh
    };
    const Case cases[] = {
        {"appTitle",
         {"Orvant Сервер", "Orvant Server", "Orvant Server", "Servidor Orvant", "Serveur Orvant",
          "Orvant 服务端"}},
        {"manualInput", {"Вручную", "Manual", "Manuell", "Manual", "Manuel", "手动输入"}},
        {"autoDetected", {"Авто", "Auto", "Auto", "Auto", "Auto", "自动"}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < allAppLanguages.size(); ++i)
            EXPECT_EQ(ServerL10n::text(c.key, allAppLanguages[i]), c.texts[i])
                << c.key << " " << rawValue(allAppLanguages[i]);
}

// The noun stays the same for each count, so 2 gives "2 client" and 21 gives "21 client". 12345 is
// written without a thousands separator in any of the expected texts.
TEST(ServerL10nTest, LiveClientsJoinPrefixCountAndSuffixWithoutPluralForms) {
    struct Case {
        AppLanguage language;
        std::int64_t count;
        std::string text;
    };
    const Case cases[] = {
        {AppLanguage::russian, 0, "В эфире: 0 клиент"},
        {AppLanguage::english, 2, "Live: 2 client"},
        {AppLanguage::german, 1, "Live: 1 Client"},
        {AppLanguage::spanish, 5, "En vivo: 5 cliente"},
        {AppLanguage::french, 21, "En direct: 21 client"},
        {AppLanguage::chinese, 12345, "正在直播: 12345 客户端"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerL10n::telemetryLiveClients(c.language, c.count), c.text);
}

// The window reaches every text by key.
TEST(ServerL10nTest, TextsAreFoundByKey) {
    struct Case {
        std::string_view key;
        std::vector<std::string_view> texts; // ru, en, de, es, fr, zh
    };
    const Case cases[] = {
        {"sidebarTabSystem", {"Система", "System", "System", "Sistema", "Système", "系统与显示"}},
        {"barStopTitle", {"Остановить сервер", "Stop Server", "Anhalten", "Detener", "Arrêter", "停止服务"}},
        {"stripWaiting",
         {"Ожидание подключений", "Waiting for clients", "Warte auf Clients", "Esperando clientes",
          "En attente de clients", "等待客户端连接"}},
        // Two-language texts: the English one in the four other languages.
        {"barNetwork", {"Сеть", "Network", "Network", "Network", "Network", "Network"}},
        {"linkCopied",
         {"Ссылка %1 скопирована!", "%1 link copied!", "%1 link copied!", "%1 link copied!", "%1 link copied!",
          "%1 link copied!"}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < allAppLanguages.size(); ++i)
            EXPECT_EQ(ServerL10n::text(c.key, allAppLanguages[i]), c.texts[i])
                << c.key << " " << rawValue(allAppLanguages[i]);
    // An unknown or empty key gives nullopt, not the key itself or a text in another language, so
    // the caller has to deal with it.
    EXPECT_EQ(ServerL10n::text("noSuchText", AppLanguage::english), std::nullopt);
    EXPECT_EQ(ServerL10n::text("", AppLanguage::english), std::nullopt);
}

// Whatever language was stored, and whichever it offers, the ru edition shows the Russian texts.
TEST(ServerL10nTest, TheRuEditionIsAlwaysRussian) {
    // Gathers the languages this edition offers and the ones it starts with for each stored code,
    // including none at all and the unknown "xx".
    const auto offered = supportedAppLanguages(LicensingEdition::ru);
    std::vector<AppLanguage> shown(offered.begin(), offered.end());
    const std::optional<std::string_view> stored[] = {std::nullopt, "ru", "en", "de", "zh", "xx"};
    for (const std::optional<std::string_view>& code : stored)
        shown.push_back(startLanguage(LicensingEdition::ru, code));
    // Pins one Russian text down literally. The loop below only compares lookups with each other,
    // and would pass if the Russian table held the wrong language throughout.
    EXPECT_EQ(ServerL10n::text("appTitle", AppLanguage::russian), "Orvant Сервер");
    for (AppLanguage language : shown) {
        for (const char* key : keys)
            EXPECT_EQ(ServerL10n::text(key, language), ServerL10n::text(key, AppLanguage::russian))
                << key << " " << rawValue(language);
        EXPECT_EQ(ServerL10n::telemetryLiveClients(language, 3), "В эфире: 3 клиент");
    }
}

} // namespace
} // namespace orvant
