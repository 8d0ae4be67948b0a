#pragma once

#include "edition/LicensingEdition.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace orvant {

// An interface language; its raw value is the two-letter code and also serves as its id.
enum class AppLanguage {
    russian,
    english,
    german,
    spanish,
    french,
    chinese,
};

inline constexpr std::array<AppLanguage, 6> allAppLanguages{AppLanguage::russian, AppLanguage::english,
                                                            AppLanguage::german,  AppLanguage::spanish,
                                                            AppLanguage::french,  AppLanguage::chinese};

std::string_view rawValue(AppLanguage language);

// The language's own name for itself and its country's flag, as the menus show it.
std::string_view displayName(AppLanguage language);

// One of the six codes exactly as written, in lower case; anything else gives none.
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw);

// The languages an edition offers, in menu order.
std::span<const AppLanguage> supportedAppLanguages(LicensingEdition edition);

} // namespace orvant
