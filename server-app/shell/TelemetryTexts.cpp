/*
 * Formats each figure of the strip by testing it against fixed limits, scaling it to the fitting
 * unit and appending that unit. Unit names and zero texts come from ServerL10n by key, while the
 * digits are made here without a locale.
 */
#include "server-app/shell/TelemetryTexts.h"

#include "server-app/model/ServerL10n.h"

#include <charconv>
#include <cmath>

namespace orvant::TelemetryTexts {

namespace {

std::string unit(const char* key, AppLanguage language) {
    // A key without a text gives an empty unit, so the number itself still appears.
    return std::string(ServerL10n::text(key, language).value_or(""));
}

std::string rounded(double value) {
    return std::to_string(std::llround(value));
}

// The strip's figures read the same in every language: a point, whatever locale Qt set for the process.
std::string withDecimals(double value, int decimals, const std::string& unitText) {
    char number[64];
    const auto written = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, decimals);
    return std::string(number, written.ptr) + " " + unitText;
}

} // namespace

std::string frameRate(std::int64_t clients, double fps) {
    return (clients == 0 ? std::string("0") : rounded(fps)) + " FPS";
}

std::string bitrate(AppLanguage language, std::int64_t clients, double mbps) {
    if (clients == 0 || mbps <= 0.001) {
        return unit("stripZeroBitrate", language);
    }
    // The limit is tested before rounding: 0.5 Mbps gives 500, and 0.9996 still lands here and
    // gives 1000.
    if (mbps < 1) {
        return rounded(mbps * 1000) + unit("stripKilobitUnit", language);
    }
    return withDecimals(mbps, 1, unit("stripMegabitUnit", language));
}

std::string dataSent(AppLanguage language, double megabytes) {
    if (megabytes <= 0.001) {
        return unit("stripZeroData", language);
    }
    if (megabytes < 1) {
        return rounded(megabytes * 1024) + unit("stripKilobyteUnit", language);
    }
    if (megabytes < 1024) {
        return withDecimals(megabytes, 1, unit("stripMegabyteUnit", language));
    }
    // 2560 MB divided by 1024 prints as 2.50.
    return withDecimals(megabytes / 1024, 2, unit("stripGigabyteUnit", language));
}

} // namespace orvant::TelemetryTexts
