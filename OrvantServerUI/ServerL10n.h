#pragma once

#include "edition/AppLanguage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The texts of the settings window, one function per text, in each of the six interface languages. The window
// asks again at every redraw with the model's current language, so a change of language reaches every text.
// Menus and toasts of the model have texts of their own.
namespace orvant::ServerL10n {

std::string_view appTitle(AppLanguage language);
std::string_view statusRunning(AppLanguage language);
std::string_view statusStopped(AppLanguage language);
std::string_view startServer(AppLanguage language);
std::string_view stopServer(AppLanguage language);
std::string_view webAccessTitle(AppLanguage language);
std::string_view webAccessSubtitle(AppLanguage language);
std::string_view enableWebAccess(AppLanguage language);
std::string_view serverAddress(AppLanguage language);
std::string_view detectAddress(AppLanguage language);
std::string_view httpPortLabel(AppLanguage language);
std::string_view httpsPortLabel(AppLanguage language);
std::string_view applyPorts(AppLanguage language);
std::string_view hostIPLabel(AppLanguage language);
std::string_view manualInput(AppLanguage language);
std::string_view autoDetected(AppLanguage language);
std::string_view customIPPrompt(AppLanguage language);
std::string_view primaryInterface(AppLanguage language);
std::string_view resetAuto(AppLanguage language);
std::string_view copyLink(AppLanguage language);
std::string_view openInBrowser(AppLanguage language);
std::string_view authSectionTitle(AppLanguage language);
std::string_view newPasswordPlaceholder(AppLanguage language);
std::string_view savePassword(AppLanguage language);
std::string_view generatePassword(AppLanguage language);
std::string_view tabWebAccess(AppLanguage language);
std::string_view tabDisplays(AppLanguage language);
std::string_view tabSecurity(AppLanguage language);
std::string_view tabSystem(AppLanguage language);
std::string_view tabRendezvous(AppLanguage language);
std::string_view passwordConfigured(AppLanguage language);
std::string_view passwordNotConfigured(AppLanguage language);
std::string_view permissionsTitle(AppLanguage language);
std::string_view permissionsSubtitle(AppLanguage language);
std::string_view accessibilityLabel(AppLanguage language);
std::string_view screenRecordingLabel(AppLanguage language);
std::string_view granted(AppLanguage language);
std::string_view notGranted(AppLanguage language);
std::string_view requestButton(AppLanguage language);
std::string_view settingsTitle(AppLanguage language);
std::string_view serverName(AppLanguage language);
std::string_view shareDesktop(AppLanguage language);
std::string_view shareDesktopCaption(AppLanguage language);
std::string_view certFingerprintTitle(AppLanguage language);
std::string_view languageMenuLabel(AppLanguage language);
std::string_view telemetryTitle(AppLanguage language);
std::string_view telemetrySubtitle(AppLanguage language);
// "Live: " + count + " client" and its translations; no plural forms.
std::string telemetryLiveClients(AppLanguage language, std::int64_t count);
std::string_view telemetryWaitingClients(AppLanguage language);
std::string_view telemetryFpsTitle(AppLanguage language);
std::string_view telemetryFpsSubtitle(AppLanguage language);
std::string_view telemetryBitrateTitle(AppLanguage language);
std::string_view telemetryBitrateSubtitle(AppLanguage language);
std::string_view telemetryTransferredTitle(AppLanguage language);
std::string_view telemetryTransferredSubtitle(AppLanguage language);
std::string_view telemetryEncoderTitle(AppLanguage language);
std::string_view telemetryEncoderSubtitle(AppLanguage language);
std::string_view telemetryChartTitle(AppLanguage language);
std::string_view telemetryChartPeak(AppLanguage language);
std::string_view telemetryChartTime30s(AppLanguage language);
std::string_view telemetryChartTime15s(AppLanguage language);
std::string_view telemetryChartTimeNow(AppLanguage language);
std::string_view telemetryIdleHint(AppLanguage language);
std::string_view telemetryOptimizationNote(AppLanguage language);

// The window's texts by key: each function above by its name, and the texts of the window's own views
// (sidebar, header, telemetry strip, control bar, link row); "%1" in one stands for the value the view
// puts in. None for an unknown key.
std::optional<std::string_view> text(std::string_view key, AppLanguage language);

} // namespace orvant::ServerL10n
