/*
 * Maps each interface language to its code and menu name through one table, finds a language by
 * its code, and picks the fixed list an edition offers.
 */
#include "edition/AppLanguage.h"

#include "edition/RawValueLookup.h"

namespace orvant {

namespace {

struct LanguageTexts {
    std::string_view code;
    std::string_view displayName;
};

// In case order.
constexpr std::array<LanguageTexts, 6> languageTexts{{
    {"ru", "Русский 🇷🇺"},
    {"en", "English 🇬🇧"},
    {"de", "Deutsch 🇩🇪"},
    {"es", "Español 🇪🇸"},
    {"fr", "Français 🇫🇷"},
    {"zh", "中文 🇨🇳"},
}};

constexpr std::array<AppLanguage, 5> globalLanguages{AppLanguage::english, AppLanguage::german,
                                                     AppLanguage::spanish, AppLanguage::french,
                                                     AppLanguage::chinese};
constexpr std::array<AppLanguage, 1> ruLanguages{AppLanguage::russian};

// The enumerator's number is the table index, so both must keep the same order: german is 2 and
// finds "de". A value outside the table makes at() throw std::out_of_range.
const LanguageTexts& textsOf(AppLanguage language) {
    return languageTexts.at(static_cast<std::size_t>(language));
}

} // namespace

std::string_view rawValue(AppLanguage language) {
    return textsOf(language).code;
}

std::string_view displayName(AppLanguage language) {
    return textsOf(language).displayName;
}

std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw) {
    return caseForRawValue(allAppLanguages, raw);
}

std::span<const AppLanguage> supportedAppLanguages(LicensingEdition edition) {
    if (edition == LicensingEdition::ru) {
        // The span refers to a constant with static storage, so callers may keep it.
        return ruLanguages;
    }
    return globalLanguages;
}

} // namespace orvant
