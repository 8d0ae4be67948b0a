/*
 * Checks the server window's texts in all the app languages, both through the typed functions and
 * through lookup by key. One table of names and function pointers drives the broad checks: no text
 * is empty, lookup agrees with the function, and the ru edition shows Russian. Smaller tables pin
 * exact wording where a text follows a rule of its own. Expected texts are listed in the order of
 * allAppLanguages and matched by index.
 */
#include "OrvantServerUI/ModelSettings.h"
#include "OrvantServerUI/ServerL10n.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {
namespace {

// Pairs a function with its lookup key. The name serves in failure messages and is also passed to
// ServerL10n::text, so it must match the key exactly.
struct Key {
    const char* name;
    std::string_view (*text)(AppLanguage);
};

// Every text of the table but the composed one.
const Key keys[] = {
    {"appTitle", &ServerL10n::appTitle},
    {"statusRunning", &ServerL10n::statusRunning},
    {"statusStopped", &ServerL10n::statusStopped},
    {"startServer", &ServerL10n::startServer},
    {"stopServer", &ServerL10n::stopServer},
    {"webAccessTitle", &ServerL10n::webAccessTitle},
    {"webAccessSubtitle", &ServerL10n::webAccessSubtitle},
    {"enableWebAccess", &ServerL10n::enableWebAccess},
    {"serverAddress", &ServerL10n::serverAddress},
    {"detectAddress", &ServerL10n::detectAddress},
    {"httpPortLabel", &ServerL10n::httpPortLabel},
    {"httpsPortLabel", &ServerL10n::httpsPortLabel},
    {"applyPorts", &ServerL10n::applyPorts},
    {"hostIPLabel", &ServerL10n::hostIPLabel},
    {"manualInput", &ServerL10n::manualInput},
    {"autoDetected", &ServerL10n::autoDetected},
    {"customIPPrompt", &ServerL10n::customIPPrompt},
    {"primaryInterface", &ServerL10n::primaryInterface},
    {"resetAuto", &ServerL10n::resetAuto},
    {"copyLink", &ServerL10n::copyLink},
    {"openInBrowser", &ServerL10n::openInBrowser},
    {"authSectionTitle", &ServerL10n::authSectionTitle},
    {"newPasswordPlaceholder", &ServerL10n::newPasswordPlaceholder},
    {"savePassword", &ServerL10n::savePassword},
    {"generatePassword", &ServerL10n::generatePassword},
    {"tabWebAccess", &ServerL10n::tabWebAccess},
    {"tabDisplays", &ServerL10n::tabDisplays},
    {"tabSecurity", &ServerL10n::tabSecurity},
    {"tabSystem", &ServerL10n::tabSystem},
    {"tabRendezvous", &ServerL10n::tabRendezvous},
    {"passwordConfigured", &ServerL10n::passwordConfigured},
    {"passwordNotConfigured", &ServerL10n::passwordNotConfigured},
    {"permissionsTitle", &ServerL10n::permissionsTitle},
    {"permissionsSubtitle", &ServerL10n::permissionsSubtitle},
    {"accessibilityLabel", &ServerL10n::accessibilityLabel},
    {"screenRecordingLabel", &ServerL10n::screenRecordingLabel},
    {"granted", &ServerL10n::granted},
    {"notGranted", &ServerL10n::notGranted},
    {"requestButton", &ServerL10n::requestButton},
    {"settingsTitle", &ServerL10n::settingsTitle},
    {"serverName", &ServerL10n::serverName},
    {"shareDesktop", &ServerL10n::shareDesktop},
    {"shareDesktopCaption", &ServerL10n::shareDesktopCaption},
    {"certFingerprintTitle", &ServerL10n::certFingerprintTitle},
    {"languageMenuLabel", &ServerL10n::languageMenuLabel},
    {"telemetryTitle", &ServerL10n::telemetryTitle},
    {"telemetrySubtitle", &ServerL10n::telemetrySubtitle},
    {"telemetryWaitingClients", &ServerL10n::telemetryWaitingClients},
    {"telemetryFpsTitle", &ServerL10n::telemetryFpsTitle},
    {"telemetryFpsSubtitle", &ServerL10n::telemetryFpsSubtitle},
    {"telemetryBitrateTitle", &ServerL10n::telemetryBitrateTitle},
    {"telemetryBitrateSubtitle", &ServerL10n::telemetryBitrateSubtitle},
    {"telemetryTransferredTitle", &ServerL10n::telemetryTransferredTitle},
    {"telemetryTransferredSubtitle", &ServerL10n::telemetryTransferredSubtitle},
    {"telemetryEncoderTitle", &ServerL10n::telemetryEncoderTitle},
    {"telemetryEncoderSubtitle", &ServerL10n::telemetryEncoderSubtitle},
    {"telemetryChartTitle", &ServerL10n::telemetryChartTitle},
    {"telemetryChartPeak", &ServerL10n::telemetryChartPeak},
    {"telemetryChartTime30s", &ServerL10n::telemetryChartTime30s},
    {"telemetryChartTime15s", &ServerL10n::telemetryChartTime15s},
    {"telemetryChartTimeNow", &ServerL10n::telemetryChartTimeNow},
    {"telemetryIdleHint", &ServerL10n::telemetryIdleHint},
    {"telemetryOptimizationNote", &ServerL10n::telemetryOptimizationNote},
};

// Guards against a language left out of a text: it proves only that something is there, while the
// exact wording is pinned for selected texts in the tests below.
TEST(ServerL10nTest, EveryKeyHasATextInEveryLanguage) {
    for (AppLanguage language : allAppLanguages) {
        for (const Key& key : keys)
            EXPECT_FALSE(key.text(language).empty()) << key.name << " " << rawValue(language);
        // Takes a count besides the language, so it does not fit the function pointer in Key and
        // is checked apart.
        EXPECT_FALSE(ServerL10n::telemetryLiveClients(language, 0).empty()) << rawValue(language);
    }
}

// Covers texts that a translator might expect to differ or to match: the encoder subtitle is the
// same in all six languages, and the 15 second mark changes only in Russian and Chinese.
TEST(ServerL10nTest, TextsWithRulesOfTheirOwnReadAsWrittenInAllSixLanguages) {
    struct Case {
        const char* name;
        std::string_view (*text)(AppLanguage);
        // Needs one entry for each language in allAppLanguages, in that order, because the loop
        // below indexes it without a bounds check. A new language means a new entry in each row.
        std::vector<std::string_view> texts; // ru, en, de, es, fr, zh
    };
    const Case cases[] = {
        {"appTitle",
         &ServerL10n::appTitle,
         {"Orvant Сервер", "Orvant Server", "Orvant Server", "Servidor Orvant", "Serveur Orvant",
          "Orvant 服务端"}},
        {"manualInput",
         &ServerL10n::manualInput,
         {"Вручную", "Manual", "Manuell", "Manual", "Manuel", "手动输入"}},
        {"autoDetected", &ServerL10n::autoDetected, {"Авто", "Auto", "Auto", "Auto", "Auto", "自动"}},
        {"telemetryChartTime15s",
         &ServerL10n::telemetryChartTime15s,
         {"15 сек", "15s", "15s", "15s", "15s", "15秒"}},
        {"telemetryEncoderSubtitle",
         &ServerL10n::telemetryEncoderSubtitle,
         {"x264 SW", "x264 SW", "x264 SW", "x264 SW", "x264 SW", "x264 SW"}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < allAppLanguages.size(); ++i)
            EXPECT_EQ(c.text(allAppLanguages[i]), c.texts[i])
                << c.name << " " << rawValue(allAppLanguages[i]);
}

// The noun stays the same whatever the count: English 2 gives "Live: 2 client", made of the prefix
// "Live: ", the number and the suffix " client".
TEST(ServerL10nTest, LiveClientsJoinPrefixCountAndSuffixWithoutPluralForms) {
    struct Case {
        AppLanguage language;
        std::int64_t count;
        std::string text;
    };
    // Covers zero, one, larger counts and a five-digit one: 12345 appears without a thousands
    // separator. Each language appears once, so a row also pins its prefix and suffix.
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

// The window reaches every text by key: the functions' under their names, its views' own as written.
TEST(ServerL10nTest, TextsAreFoundByKey) {
    // A key unknown to the lookup gives nullopt, which equals no text, so a function missing from
    // the lookup fails here under its name.
    for (AppLanguage language : allAppLanguages)
        for (const Key& key : keys)
            EXPECT_EQ(ServerL10n::text(key.name, language), key.text(language)) << key.name;
    // These keys have no entry in the function table above, so their texts are reached by key
    // alone. The list follows the same order and length rule as in the earlier test.
    struct Case {
        std::string_view key;
        std::vector<std::string_view> texts; // ru, en, de, es, fr, zh
    };
    // Placeholders come back untouched: the lookup returns "%1 link copied!" with the %1 still in
    // it, and filling it is left to the caller.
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
    // An unknown key is reported as nullopt, not as an empty text, so a caller can tell the two
    // apart. An empty key counts as unknown.
    EXPECT_EQ(ServerL10n::text("noSuchText", AppLanguage::english), std::nullopt);
    EXPECT_EQ(ServerL10n::text("", AppLanguage::english), std::nullopt);
}

// Whatever language was stored, and whichever it offers, the ru edition shows the Russian texts.
TEST(ServerL10nTest, TheRuEditionIsAlwaysRussian) {
    const auto offered = supportedAppLanguages(LicensingEdition::ru);
    // Gathers the languages the edition offers and those it would start in, so that both ways to
    // reach a language go through the same checks.
    std::vector<AppLanguage> shown(offered.begin(), offered.end());
    // Stands for nothing stored, the edition's own language, three other known languages, and a
    // code that belongs to none of the six.
    const std::optional<std::string_view> stored[] = {std::nullopt, "ru", "en", "de", "zh", "xx"};
    for (const std::optional<std::string_view>& code : stored)
        shown.push_back(startLanguage(LicensingEdition::ru, code));
    // Pins the reference itself. The loop compares texts with the Russian ones, so without this
    // line it would pass even if the Russian texts were wrong.
    EXPECT_EQ(ServerL10n::appTitle(AppLanguage::russian), "Orvant Сервер");
    for (AppLanguage language : shown) {
        // Compares the texts and not the language values, since what matters is what the user
        // reads.
        for (const Key& key : keys)
            EXPECT_EQ(key.text(language), key.text(AppLanguage::russian))
                << key.name << " " << rawValue(language);
        // The composed text is compared with a literal, as it is not in the table: 3 gives the
        // same noun as 0 does in the test above.
        EXPECT_EQ(ServerL10n::telemetryLiveClients(language, 3), "В эфире: 3 клиент");
    }
}

} // namespace
} // namespace orvant
