/*
 * Turns a text key and a language into the wording shown to the user, and builds the line that
 * counts live clients. The wording lies in two constant tables whose rows pair a key with six
 * texts, one per language. A request goes through the first table and then, only if the key is not
 * there, through the second; the row found is indexed by the language. A key in neither table
 * gives an empty optional, so the caller decides what to show. A compile-time check over both
 * tables keeps blank texts out of the results. Nothing here changes at run time, so calls need no
 * set order and no locking.
 */
#include "server-app/model/ServerL10n.h"

#include <array>
#include <cstddef>

namespace orvant::ServerL10n {
namespace {

// One text per language, in the order of AppLanguage: ru, en, de, es, fr, zh.
using Texts = std::array<std::string_view, 6>;

// Picks the text for one language by using the enum's numeric value as the array index. This ties
// the order of the enumerators to the order of the texts in each row: moving an enumerator, or
// adding one in the middle, would shift languages without a compile error. The returned view is a
// copy of a pointer and a length; the characters belong to string literals, which live as long as
// the program, so the result stays valid after the array it was read from is gone.
std::string_view in(AppLanguage language, const Texts& texts) {
    // The cast is needed because a scoped enum does not convert to an index by itself. Indexing
    // with brackets does no range check, so the value must lie between 0 and 5; a language added
    // to the enum needs a seventh text in Texts before it may reach this line. With German third
    // in the order, the index is 2 and the third text is returned.
    return texts[static_cast<std::size_t>(language)];
}

} // namespace

// Builds the live client line as prefix, number and suffix, each language giving its own two
// pieces. It keeps its own lists instead of going through text(), so no key lookup takes place and
// there is no not-found case: it returns a complete string that the caller owns. For German and a
// count of 3 the pieces are "Live: ", "3" and " Client", which gives "Live: 3 Client".
std::string telemetryLiveClients(AppLanguage language, std::int64_t count) {
    // Each prefix ends with the space that separates it from the number, since the concatenation
    // below inserts nothing itself. Being static and constexpr, the list is built at compile time
    // and not again on each call. This list lies outside the tables covered by the compile-time
    // check further down, so a text left out here would compile and show up as a blank.
    static constexpr Texts prefixes{
        "В эфире: ", "Live: ", "Live: ", "En vivo: ", "En direct: ", "正在直播: "};
    // The suffixes carry the space on their left side, the mirror of the prefixes, and stand in
    // the same language order, because one index reads both lists. The word does not depend on the
    // count: English uses " client" for 1 as well as for 0 or 20, so the choice is made by
    // language alone.
    static constexpr Texts suffixes{" клиент", " client", " Client", " cliente", " client", " 客户端"};
    // The views are first turned into std::string because the joining here works on strings, not
    // on views. std::to_string writes plain decimal digits with no thousands separator, so 12000
    // appears as "12000" in each language; zero gives "0", and a negative count would be printed
    // with its minus sign, as no range is checked.
    return std::string(in(language, prefixes)) + std::to_string(count) + std::string(in(language, suffixes));
}

namespace {

// One row of a table: the name callers ask for and its wording in each language. It is a plain
// aggregate of views, which lets whole tables be constexpr and be examined by static_assert. The
// views own nothing, so a row must be filled from string literals or other storage that lasts for
// the whole program.
struct KeyedTexts {
    // Compared as an exact string, with case and length counting, so the spelling here must match
    // the one callers pass. Renaming a key on one side only still compiles and shows up at run
    // time as a lookup that finds nothing. Keys should differ across both tables, because the
    // search ends at the first match.
    std::string_view key;
    // The texts are handed out exactly as written. A marker such as %1 is still in the result and
    // is left for the caller to fill, so each language's version of a row needs the same markers.
    // Leading spaces count too: " kbps" brings its own gap before the unit while "Mbps" has none,
    // and trimming or adding one changes how the joined text looks.
    Texts texts;
};

// A text with a Russian and an English form: the English one serves the four other languages.
constexpr Texts russianOrEnglish(std::string_view russian, std::string_view english) {
    // Index 0 takes the Russian text and indexes 1 to 5 the English one, so a row made this way is
    // complete in all six slots and passes the check for blanks. For "barNetwork", French at index
    // 4 therefore reads "Network". To give one of these languages its own wording, the row has to
    // be rewritten as a full Texts list. The function is constexpr because its results are used
    // inside constexpr tables.
    return Texts{russian, english, english, english, english, english};
}

// The texts of the window's views.
constexpr std::array keyedTexts{
    KeyedTexts{"appTitle", Texts{"Orvant Сервер", "Orvant Server", "Orvant Server", "Servidor Orvant", "Serveur Orvant", "Orvant 服务端"}},
    KeyedTexts{"statusStopped", Texts{"Остановлен", "Stopped", "Gestoppt", "Detenido", "Arrêté", "已停止"}},
    KeyedTexts{"hostIPLabel", Texts{"IP ХОСТА", "HOST IP", "HOST-IP", "IP DEL HOST", "IP DE L'HÔTE", "主机 IP"}},
    KeyedTexts{"manualInput", Texts{"Вручную", "Manual", "Manuell", "Manual", "Manuel", "手动输入"}},
    KeyedTexts{"autoDetected", Texts{"Авто", "Auto", "Auto", "Auto", "Auto", "自动"}},
    KeyedTexts{"copyLink", Texts{"Копировать", "Copy", "Kopieren", "Copiar", "Copier", "复制"}},
    KeyedTexts{"openInBrowser", Texts{"Открыть", "Open", "Öffnen", "Abrir", "Ouvrir", "打开"}},
    KeyedTexts{"sidebarRunning", Texts{"Активен", "Running", "Aktiv", "Activo", "Actif", "运行中"}},
    KeyedTexts{"sidebarTabWebAccess", Texts{"Веб-доступ", "Web Access", "Web-Zugriff", "Acceso Web", "Accès Web", "网页访问"}},
    KeyedTexts{"sidebarTabDisplays", Texts{"Дисплеи и видео", "Displays & Video", "Displays & Video", "Pantallas y Vídeo", "Écrans et Vidéo", "显示与视频"}},
    KeyedTexts{"sidebarTabRendezvous", Texts{"Доступ по ID", "Remote ID", "Fernzugriff ID", "Acceso por ID", "Accès par ID", "ID 远程访问"}},
    KeyedTexts{"sidebarTabSecurity", Texts{"Безопасность", "Security", "Sicherheit", "Seguridad", "Sécurité", "安全设置"}},
    KeyedTexts{"sidebarTabSystem", Texts{"Система", "System", "System", "Sistema", "Système", "系统与显示"}},
    KeyedTexts{"headerTitleWebAccess", Texts{"Веб-доступ (Подключение с любого устройства)", "Web Access (Connect from Any Device)", "Web-Zugriff (Von jedem Gerät)", "Acceso Web (Cualquier dispositivo)", "Accès Web (Tout appareil)", "网页访问 (任意设备免安装)"}},
    KeyedTexts{"headerTitleSecurity", Texts{"Авторизация и Безопасность", "Authentication & Security", "Authentifizierung & Sicherheit", "Autenticación y Seguridad", "Authentification et Sécurité", "身份验证与安全"}},
    KeyedTexts{"headerTitleSystem", Texts{"Разрешения Linux", "Linux System Permissions", "Linux-Berechtigungen", "Permisos de Linux", "Autorisations Linux", "Linux 权限"}},
    KeyedTexts{"headerSubtitleWebAccess", Texts{"Zero-install подключение: Windows, Linux, Android, iPad, iPhone", "Zero-install connection: Windows, Linux, Android, iPad, iPhone", "Keine Installation nötig: Windows, Linux, Android, iPad, iPhone", "Sin instalación: Windows, Linux, Android, iPad, iPhone", "Sans installation: Windows, Linux, Android, iPad, iPhone", "免客户端直连: Windows、Linux、Android、iPad、iPhone"}},
    KeyedTexts{"headerSubtitleSystem", Texts{"Требуются для видеопотока экрана и дистанционного управления", "Required for screen capture and remote input control", "Erforderlich für Bildübertragung und Fernsteuerung", "Requerido para captura de pantalla y control remoto", "Requis pour la capture d'écran et le contrôle à distance", "屏幕采集与远程键鼠控制所需权限"}},
    KeyedTexts{"stripWaiting", Texts{"Ожидание подключений", "Waiting for clients", "Warte auf Clients", "Esperando clientes", "En attente de clients", "等待客户端连接"}},
    KeyedTexts{"barStartTitle", Texts{"Запустить сервер", "Start Server", "Server starten", "Iniciar servidor", "Démarrer le serveur", "启动服务"}},
    KeyedTexts{"barStopTitle", Texts{"Остановить сервер", "Stop Server", "Anhalten", "Detener", "Arrêter", "停止服务"}},
    KeyedTexts{"sidebarPortPrefix", russianOrEnglish("Порт HTTPS: ", "HTTPS Port: ")},
    KeyedTexts{"sidebarSectionHeading", russianOrEnglish("КОНФИГУРАЦИЯ ХОСТА", "HOST CONFIGURATION")},
    KeyedTexts{"sidebarSupport", russianOrEnglish("Служба поддержки", "Support")},
    KeyedTexts{"sidebarAddressCopied", russianOrEnglish("IP %1 скопирован", "IP %1 copied")},
    KeyedTexts{"sidebarRendezvousDisabled", russianOrEnglish("Отключено", "Disabled")},
    KeyedTexts{"sidebarRendezvousOff", russianOrEnglish("ВЫКЛ", "OFF")},
    KeyedTexts{"sidebarSecuritySubtitle", russianOrEnglish("Пароль, TLS 1.3", "Password, TLS 1.3")},
    KeyedTexts{"sidebarPasswordMissing", russianOrEnglish("Пароль!", "Password!")},
    KeyedTexts{"sidebarSystemSubtitle", russianOrEnglish("Права, доступ", "Permissions & Access")},
    KeyedTexts{"sidebarAccessMissing", russianOrEnglish("Права", "Access")},
    KeyedTexts{"headerSubtitleRendezvous", russianOrEnglish("Подключение через интернет без белого IP и роутеров", "Internet connection via NAT Traversal and E2EE Relay")},
    // Without the relay's encryption in force the subtitle makes no claim of it.
    KeyedTexts{"headerSubtitleRendezvousPlain", russianOrEnglish("Подключение через интернет без белого IP и роутеров",
                                                                 "Internet connection via NAT Traversal and Relay")},
    KeyedTexts{"headerSubtitleSecurity", russianOrEnglish("Пароль сессии и шифрование TLS 1.3", "Session password & TLS 1.3 encryption")},
    KeyedTexts{"headerLinkCopied", russianOrEnglish("Ссылка HTTPS скопирована!", "HTTPS Link copied!")},
    KeyedTexts{"stripZeroBitrate", russianOrEnglish("0 Кбит/с", "0 kbps")},
    KeyedTexts{"stripKilobitUnit", russianOrEnglish(" Кбит/с", " kbps")},
    KeyedTexts{"stripMegabitUnit", russianOrEnglish("Мбит/с", "Mbps")},
    KeyedTexts{"stripZeroData", russianOrEnglish("0 КБ", "0 KB")},
    KeyedTexts{"stripKilobyteUnit", russianOrEnglish(" КБ", " KB")},
    KeyedTexts{"stripMegabyteUnit", russianOrEnglish("МБ", "MB")},
    KeyedTexts{"stripGigabyteUnit", russianOrEnglish("ГБ", "GB")},
    KeyedTexts{"stripFpsTooltip", russianOrEnglish("Частота кадров захвата экрана", "Screen capture frame rate")},
    KeyedTexts{"stripBitrateTooltip", russianOrEnglish("Текущий исходящий битрейт", "Current outgoing bitrate")},
    KeyedTexts{"stripSentTooltip", russianOrEnglish("Общий объем переданных данных", "Total data transferred")},
    KeyedTexts{"stripEncoderTooltip", russianOrEnglish("Аппаратное ускорение кодирования", "Hardware accelerated encoder")},
    KeyedTexts{"stripEncryptionTooltip", russianOrEnglish("Сквозное шифрование E2EE (AES-256-GCM) активно", "End-to-End Encryption (AES-256-GCM) active")},
    KeyedTexts{"barOnline", russianOrEnglish("СЕРВЕР ОНЛАЙН", "SERVER ONLINE")},
    KeyedTexts{"barStopped", russianOrEnglish("СЕРВЕР ОСТАНОВЛЕН", "SERVER STOPPED")},
    KeyedTexts{"barStartSubtitle", russianOrEnglish("Запустить", "Start")},
    KeyedTexts{"barStopSubtitle", russianOrEnglish("Остановить", "Stop")},
    KeyedTexts{"barDisconnectAll", russianOrEnglish("Отключить всех", "Disconnect All")},
    KeyedTexts{"barDisconnectAllTooltip", russianOrEnglish("Немедленно отключить всех клиентов, аннулировать токены переподключения и сбросить пароль", "Immediately disconnect all clients, revoke resume tokens, and rotate PIN")},
    KeyedTexts{"barNetwork", russianOrEnglish("Сеть", "Network")},
    KeyedTexts{"barOpenWeb", russianOrEnglish("Открыть Web", "Open Web")},
    KeyedTexts{"linkCopied", russianOrEnglish("Ссылка %1 скопирована!", "%1 link copied!")},
};

// The texts of the pages, each page's under its own prefix.
constexpr std::array pageTexts{
    // Web access.
    KeyedTexts{"webAddressHeading", Texts{"Адрес сервера (IP)", "Server Address (IP)", "Server-Adresse (IP)", "Dirección del servidor (IP)", "Adresse du serveur (IP)", "服务器地址 (IP)"}},
    KeyedTexts{"webDetect", Texts{"Определить адрес", "Detect IP", "IP ermitteln", "Detectar IP", "Détecter IP", "检测网络 IP"}},
    KeyedTexts{"webAddressPlaceholder", Texts{"IP адрес или имя хоста", "IP address or hostname", "IP-Adresse oder Hostname", "Dirección IP o host", "Adresse IP ou hôte", "IP 地址或主机名"}},
    KeyedTexts{"webApply", Texts{"Применить", "Apply", "Anwenden", "Aplicar", "Appliquer", "应用"}},
    KeyedTexts{"webAutoEntry", russianOrEnglish("⚡ Авто (основной LAN)", "⚡ Auto (Primary LAN)")},
    KeyedTexts{"webPrimary", Texts{"Основной", "Primary", "Primär", "Principal", "Principal", "主接口"}},
    KeyedTexts{"webAutoPrefix", russianOrEnglish("Авто (", "Auto (")},
    KeyedTexts{"webLAN", Texts{"LAN", "LAN", "LAN", "LAN", "LAN", "LAN"}},
    KeyedTexts{"webResetAuto", Texts{"Сбросить на авто", "Reset to auto", "Auf Auto zurücksetzen", "Restablecer a auto", "Réinitialiser en auto", "恢复自动"}},
    KeyedTexts{"webControlPort", russianOrEnglish("TCP Клиент", "TCP Client")},
    KeyedTexts{"webControlPortHelp", russianOrEnglish("Порт для нативного подключения приложения Orvant Client", "Port for native Orvant Client connection")},
    KeyedTexts{"webHttpsPort", Texts{"Порт веб-клиента (HTTPS)", "Web Client Port (HTTPS)", "Web-Client-Port (HTTPS)", "Puerto del cliente web (HTTPS)", "Port client web (HTTPS)", "Web 客户端端口 (HTTPS)"}},
    KeyedTexts{"webResetPort", russianOrEnglish("Сбросить порт по умолчанию", "Reset port to default")},
    KeyedTexts{"webHttpsLabel", Texts{"HTTPS", "HTTPS", "HTTPS", "HTTPS", "HTTPS", "HTTPS"}},
    KeyedTexts{"webInternetLabel", russianOrEnglish("ИНТЕРНЕТ", "INTERNET")},
    // Sleep management.
    KeyedTexts{"sleepManage", russianOrEnglish("Управление спящим режимом ПК при активном сервере", "Manage PC Sleep While Server is Running")},
    KeyedTexts{"sleepManageCaption", russianOrEnglish("Настройка бодрствования в зависимости от типа питания (сеть или батарея)", "Control wakefulness based on power source (AC adapter or battery)")},
    KeyedTexts{"sleepNoBattery", russianOrEnglish("Питание от сети (аккумулятор не обнаружен)", "AC Power (Desktop PC)")},
    KeyedTexts{"sleepOnBattery", russianOrEnglish("Питание от батареи: %1%", "Battery Power: %1%")},
    KeyedTexts{"sleepOnMains", russianOrEnglish("Питание от сети (%1%)", "AC Power (%1%)")},
    KeyedTexts{"sleepOnMainsCharging", russianOrEnglish("Питание от сети (%1%, Зарядка)", "AC Power (%1%, Charging)")},
    KeyedTexts{"sleepMains", russianOrEnglish("При питании от сети: Не засыпать и быть всегда на связи", "On AC Power: Never sleep (always available)")},
    KeyedTexts{"sleepMainsCaption", russianOrEnglish("Удерживает ПК бодрствующим при подключенном адаптере питания", "Keeps PC awake whenever connected to power adapter")},
    KeyedTexts{"sleepDisplay", russianOrEnglish("Не выключать экран (держать дисплей включенным)", "Keep display awake (never turn off screen)")},
    KeyedTexts{"sleepDisplayCaption", russianOrEnglish("Предотвращает выключение монитора для мгновенного отклика на старых версиях Linux", "Prevents monitor from turning off for instant wakefulness on legacy Linux")},
    KeyedTexts{"sleepBatteryHeading", russianOrEnglish("При питании от аккумулятора:", "On Battery Power:")},
    KeyedTexts{"sleepAllow", russianOrEnglish("Разрешить обычный сон Linux (экономия батареи)", "Allow standard Linux sleep (conserve battery)")},
    KeyedTexts{"sleepAboveThreshold", russianOrEnglish("Не засыпать, пока заряд батареи выше:", "Keep awake while battery level is above:")},
    KeyedTexts{"sleepKeepAwake", russianOrEnglish("Не засыпать, пока аккумулятор полностью не сядет", "Keep awake until battery drains completely")},
    // Displays and sleep.
    KeyedTexts{"displaysTitle", Texts{"Параметры сервера", "Server Configuration", "Server-Einstellungen", "Configuración del servidor", "Configuration du serveur", "服务选项"}},
    KeyedTexts{"displaysServerName", Texts{"Имя сервера в сети", "Bonjour / Server Name", "Server-Name", "Nombre del servidor", "Nom du serveur", "局域网服务名称"}},
    KeyedTexts{"displaysMainScreen", Texts{"Транслировать основной экран (Desktop)", "Share main screen (Desktop)", "Hauptbildschirm teilen (Desktop)", "Compartir pantalla principal (Escritorio)", "Partager l'écran principal (Bureau)", "共享主显示器 (物理桌面)"}},
    KeyedTexts{"displaysMainScreenCaption", Texts{"Транслирует рабочий стол вашего ПК и запущенные программы", "Streams your actual PC desktop and open apps", "Überträgt Ihren PC-Schreibtisch und geöffnete Programme", "Transmite el escritorio real de su PC y aplicaciones", "Diffuse votre bureau PC et vos applications ouvertes", "实时串流您的电脑物理桌面与运行中的程序"}},
    KeyedTexts{"displaysCursor", russianOrEnglish("Захват курсора сервера в видеопотоке", "Capture Server Cursor in Stream")},
    KeyedTexts{"displaysCursorCaption", russianOrEnglish("Передавать перемещение системного курсора Linux клиентам", "Stream Linux system cursor movements to clients")},
    KeyedTexts{"displaysLogin", russianOrEnglish("Автозапуск сервера после перезагрузки ПК", "Launch Server on PC Startup / Login")},
    KeyedTexts{"displaysLoginCaption", russianOrEnglish("Автоматический запуск при входе пользователя в систему", "Automatically launch server upon user login")},
    KeyedTexts{"displaysRestartTitle", russianOrEnglish("Перезагрузка ПК и Настройка Прокси для Доступа", "PC Reboot & Access Proxy Setup")},
    KeyedTexts{"displaysRestartInfo", russianOrEnglish(
        "• Перезагрузка (sudo и systemctl):\nДля удаленной перезагрузки используйте кнопку «⚡ Перезагрузка ПК» в меню активного сеанса или в клиенте. Хост выполняет systemctl reboot через sudo с введённым паролем администратора. Авторизованной перезагрузки в Linux нет: зашифрованный диск при запуске всё равно запросит пароль, а сервер запустится снова после входа пользователя (автозапуск при входе).\n\n"
        "• Настройка Прокси для Доступа к ПК (LAN Proxy для экрана входа):\nЕсли ПК выключен или перезагружен физически без автовхода (экран входа), сторонние приложения не активны. Запустите разработанный сервис «Orvant LAN Proxy» (Tools/LANProxy, автономный OrvantLANProxy.exe для Windows 11 или Linux) в локальной сети ПК. Прокси автоматически обнаружит этот ПК, зарегистрирует его по 9-значному ID устройства и пробросит экран входа через интернет.\n\n"
        "• Прямой вход в локальной сети: нет (Screen Sharing по vnc://%1:5900 на этом хосте никто не предоставляет).",
        "• Reboot (sudo and systemctl):\nFor a remote reboot, use the '⚡ Reboot PC' button in the active session menu or native client. The host runs systemctl reboot through sudo with the administrator password you enter. Linux has no authenticated restart: an encrypted disk still asks for its password at start, and the server starts again once a user logs in (launch at login).\n\n"
        "• PC Access Proxy Setup (LAN Proxy for login screen):\nIf the PC was turned off or cold rebooted without auto-login (login screen), third-party services are inactive. Run the developed 'Orvant LAN Proxy' service (Tools/LANProxy, standalone OrvantLANProxy.exe on Windows 11 or Linux) on the same local network. The proxy automatically discovers this PC, registers its 9-digit Device ID, and tunnels the login screen over the Internet.\n\n"
        "• Direct local network login: none (nothing on this host serves Screen Sharing at vnc://%1:5900).")},
    KeyedTexts{"displaysOpenScreenSharing", russianOrEnglish("Открыть Screen Sharing (vnc://%1:5900)", "Open Screen Sharing (vnc://%1:5900)")},
    KeyedTexts{"displaysCopyVnc", russianOrEnglish("Скопировать VNC адрес", "Copy VNC URL")},
    KeyedTexts{"displaysVncCopied", russianOrEnglish("Скопировано: vnc://%1:5900", "Copied: vnc://%1:5900")},
    KeyedTexts{"displaysFiguresTitle", russianOrEnglish("Параметры дисплея и адаптации", "Display & Adaptation Parameters")},
    KeyedTexts{"displaysHostScreen", russianOrEnglish("Физический экран ПК:", "PC Host Screen:")},
    KeyedTexts{"displaysStreamMode", russianOrEnglish("Режим видеопотока:", "Stream Mode:")},
    KeyedTexts{"displaysAspectFit", russianOrEnglish("Адаптивный под разрешение клиента", "Client-Adaptive Aspect-Fit")},
    KeyedTexts{"displaysNestedSession", russianOrEnglish("Обнаружен второй (удалённый) сеанс. Включён запасной режим: виртуальные мониторы создаются только на X-сервере физического сеанса.", "Secondary (remote) session detected. Fallback is enabled because virtual displays are made only on the X server of the physical console session.")},
    // The unattended password dialog.
    KeyedTexts{"dialogTitle", russianOrEnglish("Настройка постоянного пароля", "Configure Permanent Password")},
    KeyedTexts{"dialogMessage", russianOrEnglish("Введите новый постоянный пароль для неконтролируемого доступа к этому ПК.", "Enter a new permanent password for unattended access to this PC.")},
    KeyedTexts{"dialogSave", russianOrEnglish("Сохранить", "Save")},
    KeyedTexts{"dialogCancel", russianOrEnglish("Отмена", "Cancel")},
    KeyedTexts{"dialogSaved", russianOrEnglish("Постоянный пароль сохранен", "Permanent password saved")},
    // Remote ID.
    KeyedTexts{"remoteTitle", russianOrEnglish("Подключение через интернет по ID (NAT Traversal)", "Internet Access by ID (NAT Traversal)")},
    KeyedTexts{"remoteActive", russianOrEnglish("Активно и готово к приёму сеансов", "Active & ready for incoming sessions")},
    KeyedTexts{"remoteInactive", russianOrEnglish("Отключено (Релей-серверы недоступны)", "Disabled (Relay servers disconnected)")},
    KeyedTexts{"remoteOffTitle", russianOrEnglish("Подключение по ID отключено", "Connection by ID is disabled")},
    KeyedTexts{"remoteOffText", russianOrEnglish("Сервер отсоединен от релей-серверов. Никто из интернета не сможет запросить сессию по вашему Device ID. Прямое подключение по LAN (IP / Bonjour / Web) продолжает работать штатно.", "Server is disconnected from relay servers. No incoming sessions can be initiated over the internet using your Device ID. Direct LAN connections (IP / Bonjour / Web) remain fully operational.")},
    KeyedTexts{"remoteNoRelay", russianOrEnglish("Для этого хоста не настроен релей-сервер: подключение по ID не работает. Прямое подключение по LAN (IP / Web) работает штатно.", "No relay configured for this host: connection by ID cannot work. Direct LAN connections (IP / Web) work as usual.")},
    KeyedTexts{"remoteEnable", russianOrEnglish("Включить", "Enable")},
    KeyedTexts{"remoteEncryption", russianOrEnglish("Сквозное шифрование (E2EE): Релей-сервер передает байты транзитом и не имеет доступа к видео и вводу.", "End-to-End Encryption (E2EE): Relay server proxies traffic blindly with no access to decrypted data.")},
    KeyedTexts{"remoteLockoutBanner", russianOrEnglish("Блокировка подбора пароля активна! Повторите через %1 сек.", "Brute-force lockout active! Retry in %1s.")},
    KeyedTexts{"remoteDeviceIdCaption", russianOrEnglish("ВАШ ID УСТРОЙСТВА", "YOUR DEVICE ID")},
    KeyedTexts{"remoteCopyId", russianOrEnglish("Скопировать ID", "Copy ID")},
    KeyedTexts{"remotePasswordCaption", russianOrEnglish("ВРЕМЕННЫЙ ПАРОЛЬ СЕАНСА", "ONE-TIME SESSION PASSWORD")},
    KeyedTexts{"remoteRegenerate", russianOrEnglish("Сменить", "Regenerate")},
    KeyedTexts{"remoteCopy", russianOrEnglish("Копировать", "Copy")},
    KeyedTexts{"remoteLockoutRow", russianOrEnglish("Вход временно ограничен из-за неверных попыток (%1 сек.)", "Access temporarily limited due to failed attempts (%1s)")},
    KeyedTexts{"remoteReset", russianOrEnglish("Снять ограничение", "Reset")},
    KeyedTexts{"remoteDisconnect", russianOrEnglish("Отключить всех клиентов и сбросить пароль", "Disconnect All Clients & Reset Password")},
    KeyedTexts{"remoteDisconnectCaption", russianOrEnglish("Немедленно завершает все активные сеансы, аннулирует токены быстрого входа и 3-минутный льготный период, генерирует новый пароль.", "Forces immediate termination of all active sessions, revokes reconnection tokens, cancels the 3-minute grace period, and rotates the temporary password.")},
    KeyedTexts{"remoteLinkCaption", russianOrEnglish("УНИКАЛЬНАЯ ССЫЛКА ДЛЯ ПОДКЛЮЧЕНИЯ ЧЕРЕЗ ИНТЕРНЕТ", "UNIQUE INTERNET CONNECTION LINK")},
    KeyedTexts{"remoteCopyLink", russianOrEnglish("Скопировать", "Copy Link")},
    KeyedTexts{"remoteOneClick", russianOrEnglish("1-Click (15 мин)", "1-Click (15m)")},
    KeyedTexts{"remoteOpen", russianOrEnglish("Открыть", "Open")},
    KeyedTexts{"remoteShowQr", russianOrEnglish("Показать QR-код для подключения со смартфона", "Show QR Code for Mobile Access")},
    KeyedTexts{"remoteHideQr", russianOrEnglish("Скрыть QR-код", "Hide QR Code")},
    KeyedTexts{"remoteQrTitle", russianOrEnglish("📱 Мгновенный доступ со смартфона", "📱 Instant Access from Smartphone")},
    KeyedTexts{"remoteQrText", russianOrEnglish("Наведите камеру смартфона (iOS/Android) на QR-код для моментального подключения через браузер по защищённому каналу.", "Scan with your phone camera (iOS/Android) for instant remote control in browser over secure channel.")},
    KeyedTexts{"remoteRotate", russianOrEnglish("Автоматически менять пароль после каждого отключения", "Rotate password automatically after each disconnect")},
    KeyedTexts{"remoteRotateCaption", russianOrEnglish("Гарантирует одноразовый доступ для каждого сеанса поддержки", "Ensures single-use access for remote support sessions")},
    KeyedTexts{"remoteUnattended", russianOrEnglish("Неконтролируемый доступ (Постоянный пароль)", "Unattended Access (Permanent Password)")},
    KeyedTexts{"remoteUnattendedCaption", russianOrEnglish("Подключение к ПК в любое время без ввода временного PIN", "Connect anytime without one-time PIN")},
    KeyedTexts{"remoteConfigure", russianOrEnglish("Настроить...", "Configure...")},
    KeyedTexts{"remoteChange", russianOrEnglish("Изменить пароль...", "Change Password...")},
    KeyedTexts{"remoteIdCopied", russianOrEnglish("ID скопирован в буфер", "Device ID copied")},
    KeyedTexts{"remoteRegenerated", russianOrEnglish("Пароль обновлен и блокировки сброшены", "Password regenerated & lockout reset")},
    KeyedTexts{"remotePasswordCopied", russianOrEnglish("Пароль скопирован", "Password copied")},
    KeyedTexts{"remoteLockoutReset", russianOrEnglish("Ограничение снято", "Lockout reset")},
    KeyedTexts{"remoteLinkCopied", russianOrEnglish("Ссылка скопирована в буфер", "Link copied to clipboard")},
    KeyedTexts{"remoteOneClickCopied", russianOrEnglish("Защищенная 1-Click ссылка скопирована (15 мин)", "Secure 1-Click link copied (15m)")},
    KeyedTexts{"remoteUnattendedCleared", russianOrEnglish("Постоянный пароль отключен", "Permanent password cleared")},
    // Security.
    KeyedTexts{"securityPlaceholder", Texts{"Новый пароль", "New password", "Neues Passwort", "Nueva contraseña", "Nouveau mot de passe", "设置新密码"}},
    KeyedTexts{"securityGenerate", Texts{"Сгенерировать надежный пароль", "Generate Secure Password", "Sicheres Passwort generieren", "Generar contraseña segura", "Générer mot de passe", "生成强密码"}},
    KeyedTexts{"securityCopy", russianOrEnglish("Скопировать", "Copy")},
    KeyedTexts{"securitySave", Texts{"Сохранить пароль", "Save Password", "Passwort speichern", "Guardar contraseña", "Enregistrer", "保存密码"}},
    KeyedTexts{"securityConfigured", Texts{"Пароль настроен", "Password configured", "Passwort eingerichtet", "Contraseña configurada", "Mot de passe configuré", "密码已设置"}},
    KeyedTexts{"securityNotConfigured", Texts{"Пароль не задан", "Password not configured", "Passwort nicht eingerichtet", "Contraseña no configurada", "Mot de passe non configuré", "密码未设置"}},
    KeyedTexts{"securitySeparator", russianOrEnglish("•", "•")},
    KeyedTexts{"securityFingerprint", Texts{"Отпечаток сертификата SHA-256", "Certificate SHA-256 Fingerprint", "Zertifikats-Fingerabdruck SHA-256", "Huella del certificado SHA-256", "Empreinte du certificat SHA-256", "证书 SHA-256 指纹"}},
    KeyedTexts{"securityFingerprintCopied", russianOrEnglish("Отпечаток SHA-256 скопирован!", "SHA-256 fingerprint copied!")},
    // System permissions.
    KeyedTexts{"permissionsAccessibility", Texts{"Универсальный доступ", "Accessibility", "Bedienungshilfen", "Accesibilidad", "Accessibilité", "辅助功能"}},
    KeyedTexts{"permissionsScreenRecording", Texts{"Запись экрана", "Screen Recording", "Bildschirmaufnahme", "Grabación de pantalla", "Enregistrement de l'écran", "屏幕录制"}},
    KeyedTexts{"permissionsGranted", Texts{"Предоставлено", "Granted", "Erteilt", "Concedido", "Accordé", "已授权"}},
    KeyedTexts{"permissionsMissing", Texts{"Не предоставлено", "Not granted", "Nicht erteilt", "No concedido", "Non accordé", "未授权"}},
    KeyedTexts{"permissionsRequest", Texts{"Запросить", "Request", "Anfordern", "Solicitar", "Demander", "设置"}},
    KeyedTexts{"permissionsVersion", russianOrEnglish("Версия сервера", "Server Version")},
};

// Tells whether each row of a table has a non-empty text in all six languages. The row count is a
// template parameter because the two tables differ in length and each std::array deduces its own
// size from its rows; adding a row thus needs no number changed anywhere. It must stay constexpr
// to be usable in the static_assert below. Only the texts are examined, not the keys.
template <std::size_t count> constexpr bool noneEmpty(const std::array<KeyedTexts, count>& table) {
    // Rows are taken by reference to avoid copying seven views for each one. A table with no rows
    // would skip the loop and count as complete.
    for (const auto& keyed : table) {
        // Walks all six slots, including those a row did not list. An aggregate given fewer values
        // than it has members fills the rest with default views, and these are empty: a row with
        // five texts compiles by itself but has a blank in the Chinese slot, index 5.
        for (std::string_view text : keyed.texts) {
            // Empty means a length of zero. A text made only of spaces, or the lone "•" of the
            // separator row, counts as present. More than six texts never get as far as this test,
            // since the compiler rejects the extra initializer.
            if (text.empty()) {
                // One blank is enough to settle the answer, so the scan stops here. The result
                // does not say which row or language was at fault; when the assertion fires after
                // an edit, the rows just changed are the place to look.
                return false;
            }
        }
    }
    // Reached only after the last slot of the last row has been seen, so true speaks for the whole
    // table.
    return true;
}
// Stops the build when either table has a blank, which moves the discovery of a forgotten
// translation from the running window to the compiler. It costs nothing at run time. It also gives
// callers of text() a guarantee: a result that holds a value is never an empty string, so a
// missing key and a blank text cannot be confused. A further table would have to be added to this
// condition to get the same cover.
static_assert(noneEmpty(keyedTexts) && noneEmpty(pageTexts), "every text in every language");

// Finds a key in one table and returns its text in the wanted language, or nullopt. The template
// parameter lets the same code serve both tables despite their different lengths. The result is an
// optional and not an empty view, so that "no such key" is a distinct answer which text() can use
// to move on to the next table.
template <std::size_t count>
std::optional<std::string_view> lookUp(const std::array<KeyedTexts, count>& table, std::string_view key,
                                       AppLanguage language) {
    // A plain front-to-back scan, so rows may stand in any order and can be grouped by view or
    // page; no sorting has to be kept up when one is added. The cost grows with the position of
    // the row, and a missing key costs a pass over the whole table.
    for (const auto& keyed : table) {
        // Compares contents, not pointers, so a key built at run time matches as well as a
        // literal. It needs the full key: "webLAN" matches, while "weblan" and "web" do not. An
        // empty key is compared like any other.
        if (keyed.key == key) {
            // Returns at the first match, so if a key were repeated within a table, the earlier
            // row would win and the later one would never be shown. The language is used only
            // here, after the row is known; it has no part in whether a key is found.
            return in(language, keyed.texts);
        }
    }
    // Not finding the key is a normal outcome here, not an error: for the first table it just
    // means that the second one has to be asked.
    return std::nullopt;
}

} // namespace

// Looks a key up across both tables, the window's views first and the pages second. For
// "barStopTitle" in German the first table answers with "Anhalten"; for "webApply" it has no row,
// and the second gives "Anwenden". An unknown key yields nullopt, so the caller has to test the
// result before using it. The view inside points to constant text and may be kept without copying.
std::optional<std::string_view> text(std::string_view key, AppLanguage language) {
    // The condition tests whether the optional holds a value, not what the text says. Because this
    // table is asked first, a key present in both would get its answer from here, and the row
    // among the page texts would be hidden.
    if (auto found = lookUp(keyedTexts, key, language)) {
        // The optional is passed on as it is, with the language already applied, so the second
        // table is not searched.
        return found;
    }
    // The last table's answer is also the final one: its nullopt goes straight to the caller, with
    // no fallback to the key itself or to another language. A third table would need its own step
    // before this return, following the same test as above, with its place in the sequence
    // deciding which wins on a shared key.
    return lookUp(pageTexts, key, language);
}

} // namespace orvant::ServerL10n
