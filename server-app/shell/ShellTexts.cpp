/*
 * Holds the shell's wording as one compile-time table and looks a text up by using its enum key as
 * the row index. The table must therefore keep the order of the enum, which a compile-time check
 * compares row by row before the lookup can rely on it. A lookup picks the language column and
 * builds a new QString from it; nothing here decides which language applies, so the caller passes
 * that in.
 */
#include "server-app/shell/ShellTexts.h"

#include <array>
#include <cstddef>

namespace orvant {

namespace {

// One row of the table. The key takes no part in the lookup itself; it is there so that the order
// can be checked against the enum.
struct TextPair {
    ShellText key;
    // Both texts are UTF-8 string literals with static lifetime, so the table owns no memory and
    // can be constexpr.
    const char* english;
    const char* russian;
};

// A new key needs its row at the same position as in the enum. Some rows are fragments to be
// joined with other text, so their spaces matter: the primary suffix begins with one, the custom
// prefix and the HTTPS port label end with one, and the tooltip's client text leaves a parenthesis
// open for what follows. The two languages of a row may differ in more than words, for example in
// a leading emoji.
constexpr std::array texts{
    TextPair{ShellText::aboutApp, "About Orvant Server", "О программе Orvant Server"},
    TextPair{ShellText::openServerWindow, "Open Server Window", "Открыть окно сервера"},
    TextPair{ShellText::quitApp, "Quit Orvant Server", "Завершить Orvant Server"},
    TextPair{ShellText::serverMenu, "Server", "Сервер"},
    TextPair{ShellText::startStopServer, "Start / Stop Server", "Запустить / Остановить сервер"},
    TextPair{ShellText::openWebClient, "Open Web Client in Browser", "Открыть веб-клиент в браузере"},
    TextPair{ShellText::copyWebClientURL, "Copy Web Client URL", "Скопировать ссылку на веб-клиент"},
    TextPair{ShellText::windowMenu, "Window", "Окно"},
    TextPair{ShellText::minimize, "Minimize", "Свернуть"},
    TextPair{ShellText::close, "Close", "Закрыть"},
    TextPair{ShellText::trayName, "🌐 Orvant Server (Global)", "🇷🇺 Orvant Сервер RU"},
    TextPair{ShellText::trayRunning, "Running", "Активен"},
    TextPair{ShellText::trayStopped, "Stopped", "Остановлен"},
    TextPair{ShellText::trayClients, "client(s)", "клиент(а)"},
    TextPair{ShellText::trayOpenWindow, "🖥 Open Server Window", "🖥 Открыть окно сервера"},
    TextPair{ShellText::trayShowWindow, "🖥 Show Server Window", "🖥 Показать окно сервера"},
    TextPair{ShellText::trayStopServer, "Stop Server", "⏹ Остановить сервер"},
    TextPair{ShellText::trayDisconnectAll, "Disconnect All Clients", "🔴 Отключить всех клиентов"},
    TextPair{ShellText::trayStartServer, "Start Server", "▶ Запустить сервер"},
    TextPair{ShellText::trayRestartServer, "Restart Server", "🔄 Перезапустить сервер"},
    TextPair{ShellText::trayOpenWebClient, "Open Web Client in Browser", "🌐 Открыть веб-клиент в браузере"},
    TextPair{ShellText::trayCopyWebClientURL, "Copy Web Client URL", "📋 Скопировать ссылку на веб-клиент"},
    TextPair{ShellText::trayWebAccess, "Web Access Enabled", "🔒 Включить веб-доступ"},
    TextPair{ShellText::trayConnectByID, "🆔 Allow Connection by ID (Internet)",
             "🆔 Разрешить подключение по ID (Интернет)"},
    TextPair{ShellText::trayCaptureCursor, "Capture Server Cursor in Stream", "🖱️ Захват курсора сервера в потоке"},
    TextPair{ShellText::trayLaunchAtLogin, "Launch at Linux Login", "🚀 Автозапуск при входе в Linux"},
    TextPair{ShellText::trayServerSettings, "Server Settings...", "⚙️ Настройки сервера..."},
    TextPair{ShellText::trayInterfaceItem, "Network Interface (IP)", "🌐 Сетевой интерфейс (IP)"},
    TextPair{ShellText::trayAutoInterface, "⚡ Auto (Primary LAN)", "⚡ Авто (основной LAN)"},
    TextPair{ShellText::trayPrimarySuffix, " [Primary]", " [Основной]"},
    TextPair{ShellText::trayCustomPrefix, "Custom: ", "Вручную: "},
    TextPair{ShellText::trayDetectAgain, "Detect IP again", "🔄 Определить адрес заново"},
    TextPair{ShellText::trayPortsItem, "Server Ports", "🚪 Порты сервера"},
    TextPair{ShellText::trayHttpsPort, "Web Client (HTTPS): ", "Веб-клиент (HTTPS): "},
    TextPair{ShellText::trayChangePorts, "Change Ports in Settings...", "⚙️ Изменить порты в окне настроек..."},
    TextPair{ShellText::traySecurityItem, "Security & Password", "🔑 Безопасность и пароль"},
    TextPair{ShellText::trayPasswordConfigured, "Password Configured ✅", "Пароль настроен ✅"},
    TextPair{ShellText::trayPasswordMissing, "Password Missing ⚠️", "Пароль не задан ⚠️"},
    TextPair{ShellText::trayCopyPassword, "Copy Connection Password", "📋 Скопировать пароль подключения"},
    TextPair{ShellText::trayChangePassword, "Change Password in Settings...", "🔑 Сменить пароль в настройках..."},
    TextPair{ShellText::trayPermissionsItem, "Linux Permissions", "🛡️ Разрешения Linux"},
    TextPair{ShellText::trayScreenGranted, "Screen Recording: Granted ✅", "Запись экрана: Разрешено ✅"},
    TextPair{ShellText::trayScreenRequired, "Screen Recording: Required ⚠️", "Запись экрана: Требуется ⚠️"},
    TextPair{ShellText::trayAccessibilityGranted, "Accessibility: Granted ✅", "Универсальный доступ: Разрешено ✅"},
    TextPair{ShellText::trayAccessibilityRequired, "Accessibility: Required ⚠️",
             "Универсальный доступ: Требуется ⚠️"},
    TextPair{ShellText::trayLanguageItem, "🌍 Language", "🌍 Язык"},
    TextPair{ShellText::trayQuit, "🚪 Quit Orvant Server", "🚪 Завершить Orvant Сервер RU"},
    TextPair{ShellText::tooltipName, "Orvant Server (Global)", "Orvant Сервер RU"},
    TextPair{ShellText::tooltipRunning, "Running 🟢", "Активен 🟢"},
    TextPair{ShellText::tooltipStopped, "Stopped ⚪️", "Остановлен ⚪️"},
    TextPair{ShellText::tooltipClients, " client(s) (", " клиент(а) ("},
    TextPair{ShellText::urlCopied, "URL copied", "Ссылка скопирована"},
    TextPair{ShellText::passwordCopied, "Password copied", "Пароль скопирован"},
    TextPair{ShellText::cursorStreamingEnabled, "Server cursor streaming: Enabled", "Захват курсора сервера: Включен"},
    TextPair{ShellText::cursorStreamingDisabled, "Server cursor streaming: Disabled",
             "Захват курсора сервера: Отключен"},
};

// Compares each row's key with its position. Unnumbered enumerators count from 0, so aboutApp must
// be in row 0 and trayName, the eleventh, in row 10. If the rows of quitApp and serverMenu were
// swapped, row 2 would hold a key of value 3 and the result would be false.
constexpr bool inKeyOrder() {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (static_cast<std::size_t>(texts[i].key) != i) {
            return false;
        }
    }
    return true;
}
// Evaluated by the compiler, so a row out of place stops the build instead of showing the wrong
// text in a menu.
static_assert(inKeyOrder(), "one row per key, in the order of ShellText");

} // namespace

// Constant-time lookup: the key's number is the row number, with no search.
QString shellText(ShellText text, bool russian) {
    // at() checks the range and throws std::out_of_range for a number past the last row, where
    // operator[] would read outside the array.
    const auto& row = texts.at(static_cast<std::size_t>(text));
    // The literals hold Cyrillic and emoji, so they must be decoded as UTF-8; a Latin-1 conversion
    // would garble them.
    return QString::fromUtf8(russian ? row.russian : row.english);
}

} // namespace orvant
