#pragma once

#include "edition/AppLanguage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The texts of the settings window by key, in each of the six interface languages. The window asks again at
// every redraw with the model's current language, so a change of language reaches every text. Menus and toasts
// of the model have texts of their own.
namespace orvant::ServerL10n {

// "Live: " + count + " client" and its translations; no plural forms.
std::string telemetryLiveClients(AppLanguage language, std::int64_t count);

// The window's texts by key: those of its views (sidebar, header, telemetry strip, control bar, link row) and
// pages; "%1" in one stands for the value the view puts in. None for an unknown key.
std::optional<std::string_view> text(std::string_view key, AppLanguage language);

} // namespace orvant::ServerL10n
