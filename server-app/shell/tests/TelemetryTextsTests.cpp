/*
 * Pins the exact texts for frame rate, bitrate and data sent, including rounding, the change from
 * one unit to the next and the Russian unit names. Three tests run tables of inputs and expected
 * texts, with the cases placed at the edges. The last repeats two of the figures under a locale
 * with a decimal comma, for which it changes the locale and environment of the whole process and
 * then puts them back.
 */
#include "server-app/shell/TelemetryTexts.h"

#include "platform/system/ChildProcess.h"
#include "platform/system/testing/TemporaryFolder.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace orvant {
namespace {

// The client count comes first: 60 frames per second with no client reads "0 FPS".
TEST(TelemetryTextsTest, FrameRateRoundsHalvesUpAndIsZeroWithoutClients) {
    struct Case {
        std::int64_t clients;
        double fps;
        std::string text;
    };
    for (const auto& [clients, fps, text] :
         {Case{1, 29.5, "30 FPS"}, Case{1, 29.49, "29 FPS"}, Case{0, 60, "0 FPS"}, Case{3, 0, "0 FPS"}})
        EXPECT_EQ(TelemetryTexts::frameRate(clients, fps), text) << fps;
}

// Below 1 Mbps the text is in whole kbps, the value times 1000, and from 1.0 on in Mbps with one
// decimal. The unit is chosen before rounding, so 0.9996 becomes 999.6 and reads "1000 kbps", not
// "1.0 Mbps". Values up to and including 0.001 read as zero, although 0.0009 alone would round to
// 1 kbps.
TEST(TelemetryTextsTest, BitrateByMagnitudeAndLanguage) {
    struct Case {
        AppLanguage language;
        std::int64_t clients;
        double mbps;
        std::string text;
    };
    for (const auto& [language, clients, mbps, text] : {
             Case{AppLanguage::english, 1, 0.0009, "0 kbps"},
             Case{AppLanguage::english, 1, 0.001, "0 kbps"},
             Case{AppLanguage::english, 1, 0.25, "250 kbps"},
             Case{AppLanguage::english, 1, 0.9996, "1000 kbps"},
             Case{AppLanguage::english, 1, 1.0, "1.0 Mbps"},
             Case{AppLanguage::english, 2, 12.34, "12.3 Mbps"},
             Case{AppLanguage::english, 0, 12.34, "0 kbps"},
             Case{AppLanguage::russian, 1, 0.25, "250 Кбит/с"},
             Case{AppLanguage::russian, 1, 5, "5.0 Мбит/с"},
             Case{AppLanguage::russian, 0, 5, "0 Кбит/с"},
             Case{AppLanguage::german, 1, 0.25, "250 kbps"},
         })
        EXPECT_EQ(TelemetryTexts::bitrate(language, clients, mbps), text) << mbps;
}

// The steps here are 1024, not 1000: 0.5 MB is 512 KB and 1536 MB is 1.50 GB. The unit is again
// chosen before rounding, so 1023.96 stays "1024.0 MB" while 1024 becomes "1.00 GB". An amount of
// 0.001 MB, about one KB, reads as zero.
TEST(TelemetryTextsTest, DataSentByMagnitudeAndLanguage) {
    struct Case {
        AppLanguage language;
        double megabytes;
        std::string text;
    };
    for (const auto& [language, megabytes, text] : {
             Case{AppLanguage::english, 0, "0 KB"},
             Case{AppLanguage::english, 0.001, "0 KB"},
             Case{AppLanguage::english, 0.5, "512 KB"},
             Case{AppLanguage::english, 12.34, "12.3 MB"},
             Case{AppLanguage::english, 1023.96, "1024.0 MB"},
             Case{AppLanguage::english, 1024, "1.00 GB"},
             Case{AppLanguage::english, 1536, "1.50 GB"},
             Case{AppLanguage::german, 1536, "1.50 GB"},
             Case{AppLanguage::russian, 0, "0 КБ"},
             Case{AppLanguage::russian, 0.5, "512 КБ"},
             Case{AppLanguage::russian, 12.34, "12.3 МБ"},
             Case{AppLanguage::russian, 1536, "1.50 ГБ"},
         })
        EXPECT_EQ(TelemetryTexts::dataSent(language, megabytes), text) << megabytes;
}

// The Qt application switches the process to the user's locale; under ru_RU "%f" once wrote "12,3".
// The locale is compiled into a folder of the test's own (LOCPATH), so no system locale has to exist.
TEST(TelemetryTextsTest, FiguresKeepTheirPointUnderALocaleWithADecimalComma) {
    testing::TemporaryFolder locales;
    system::ChildProcessLaunch compile;
    compile.program = "/usr/bin/localedef";
    // An output path with a slash makes localedef write a folder there instead of adding to the
    // system's locale archive.
    compile.arguments = {"-i", "ru_RU", "-f", "UTF-8", (locales.path() / "ru_RU.UTF-8").string()};
    compile.captureOutput = true;
    const auto compiled = system::ChildProcess::start(compile).communicate();
    ASSERT_EQ(compiled.exitStatus, 0) << compiled.standardError;
    // Has to come before setlocale, which looks in this folder for the locale.
    ASSERT_EQ(::setenv("LOCPATH", locales.path().c_str(), 1), 0);
    ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr);
    // Without a comma in force the checks below would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(TelemetryTexts::bitrate(AppLanguage::russian, 1, 12.34), "12.3 Мбит/с");
    EXPECT_EQ(TelemetryTexts::dataSent(AppLanguage::russian, 1536), "1.50 ГБ");

    // Back to the locale a C program starts in, so later tests in this process do not inherit the
    // comma.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

} // namespace
} // namespace orvant
