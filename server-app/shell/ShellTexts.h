#pragma once

#include <QString>

namespace orvant {

// The texts of the window's menu bar and of the tray item: each in English (global edition) and Russian
// (ru edition). Menus follow the edition; the toasts among them follow the interface language.
enum class ShellText {
    // Window menus.
    aboutApp,
    openServerWindow,
    quitApp,
    serverMenu,
    startStopServer,
    openWebClient,
    copyWebClientURL,
    windowMenu,
    minimize,
    close,
    // Tray menu.
    trayName,
    trayRunning,
    trayStopped,
    trayClients,
    trayOpenWindow,
    trayShowWindow,
    trayStopServer,
    trayDisconnectAll,
    trayStartServer,
    trayRestartServer,
    trayOpenWebClient,
    trayCopyWebClientURL,
    trayWebAccess,
    trayConnectByID,
    trayCaptureCursor,
    trayLaunchAtLogin,
    trayServerSettings,
    trayInterfaceItem,
    trayAutoInterface,
    trayPrimarySuffix,
    trayCustomPrefix,
    trayDetectAgain,
    trayPortsItem,
    trayHttpsPort,
    trayChangePorts,
    traySecurityItem,
    trayPasswordConfigured,
    trayPasswordMissing,
    trayCopyPassword,
    trayChangePassword,
    trayPermissionsItem,
    trayScreenGranted,
    trayScreenRequired,
    trayAccessibilityGranted,
    trayAccessibilityRequired,
    trayLanguageItem,
    trayQuit,
    // Tray tooltip.
    tooltipName,
    tooltipRunning,
    tooltipStopped,
    tooltipClients,
    // Toasts, by interface language.
    urlCopied,
    passwordCopied,
    cursorStreamingEnabled,
    cursorStreamingDisabled,
};

QString shellText(ShellText text, bool russian);

} // namespace orvant
