/*
 * Keeps a tray icon, its tooltip and its menu in step with the model. The icon and tooltip are
 * pushed: model signals, palette changes and a new primary screen all lead to
 * updateStatusItemIcon. The menu is pulled: aboutToShow runs menuNeedsUpdate, which rebuilds it
 * from the model's values at that moment, so model changes need no menu handling. Item handlers
 * act on the model by member name, or ask the delegate for the settings window. The delegate is
 * held weakly, and the code that uses it tests for null.
 */
#include "server-app/shell/ServerMenuBarController.h"

#include "edition/AppLanguage.h"
#include "server-app/shell/ServerApplicationDelegate.h"
#include "server-app/shell/SettingsWindow.h"
#include "server-app/shell/StatusIcon.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVariantMap>

namespace orvant {

namespace {

// Judges the panel by the application's window colour. Lightness runs from 0 to 255, so 127 counts
// as dark and 128 as light.
bool darkPanel() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

qreal iconScale() {
    // Can be null when no screen is attached; the ratio then counts as 1 and the result is 2. A
    // ratio of 1.5 also gives 2, and 3 stays 3.
    auto* screen = QGuiApplication::primaryScreen();
    // Never below 2: the panel may scale the picture up, and a sharper one costs nothing.
    return std::max<qreal>(2, screen ? screen->devicePixelRatio() : 1);
}

} // namespace

ServerMenuBarController::ServerMenuBarController(ShellModel model, LicensingEdition edition,
                                                 ModelScheduler& scheduler, ServerApplicationDelegate* delegate)
    : model_(model), edition_(edition), scheduler_(scheduler), delegate_(delegate) {
    // The tray icon does not take ownership of the menu. menu_ is declared before statusItem_, so
    // it is destroyed after the icon that points to it.
    statusItem_.setContextMenu(&menu_);
    // Fires for popup() as well as for the context menu, so both ways of opening get fresh items.
    connect(&menu_, &QMenu::aboutToShow, this, &ServerMenuBarController::menuNeedsUpdate);
    // A left click opens the same menu a right click does.
    connect(&statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons are left alone; a context-menu request is already served by
        // setContextMenu.
        if (reason == QSystemTrayIcon::Trigger) {
            menu_.popup(QCursor::pos());
        }
    });
    // Runs before show() below, so the item first appears with its icon and tooltip in place.
    updateStatusItemIcon();

    // Everything the tooltip shows: the model publishes a traffic report's client count before its bitrate.
    for (const char* signal : {SIGNAL(runningChanged()), SIGNAL(selectedIPChanged()), SIGNAL(webHttpsPortChanged()),
                               SIGNAL(currentLanguageChanged()), SIGNAL(connectedClientsCountChanged()),
                               SIGNAL(liveBitrateMbpsChanged()), SIGNAL(allowConnectByIDChanged())}) {
        // The model is known here only as a QObject, so signals are connected by name. A misspelt
        // name still compiles and shows up only as a warning at run time, so keep the names equal
        // to the model's.
        connect(&model_.object(), signal, this, SLOT(refreshStatusItem()));
    }
    // Appearance changes arrive as a new application palette; screens as a new scale.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ServerMenuBarController::updateStatusItemIcon);
    statusItem_.show();
}

ServerMenuBarController::~ServerMenuBarController() {
    // Stops application events from reaching eventFilter before the members its redraw uses are
    // destroyed.
    qApp->removeEventFilter(this);
}

bool ServerMenuBarController::eventFilter(QObject* watched, QEvent* event) {
    // A filter on qApp also sees events sent to other objects, such as windows and widgets; the
    // first test keeps those addressed to the application itself.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        updateStatusItemIcon();
    }
    // The base returns false, so the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

// Exists as a slot because the string-based connections look it up by name.
void ServerMenuBarController::refreshStatusItem() {
    updateStatusItemIcon();
}

// The opening parenthesis must come in with clientsWord, since only the closing one is added here:
// 2 clients at 3.46 with " clients (" gives "2 clients (3.5 Mbps)".
QString ServerMenuBarController::clientFigures(const QString& clientsWord) const {
    return QString::number(model_.integer("connectedClientsCount")) + clientsWord +
           QString::asprintf("%.1f", model_.number("liveBitrateMbps")) + QStringLiteral(" Mbps)");
}

void ServerMenuBarController::updateStatusItemIcon() {
    // Read once, so the icon and the tooltip cannot disagree about the state.
    const bool running = model_.flag("running");
    statusItem_.setIcon(QIcon(drawStatusIcon(edition_, running, darkPanel(), iconScale())));

    auto tooltip = text(ShellText::tooltipName) + QStringLiteral(": ") +
                   text(running ? ShellText::tooltipRunning : ShellText::tooltipStopped);
    // The tooltip reads name, state, client figures, then address and port; with no clients the
    // figures are left out, bullet included.
    if (model_.integer("connectedClientsCount") >= 1) {
        tooltip += QStringLiteral(" • ") + clientFigures(text(ShellText::tooltipClients));
    }
    tooltip += QStringLiteral(" (") + model_.text("selectedIP") + QStringLiteral(":") +
               QString::number(model_.integer("webHttpsPort")) + QStringLiteral(")");
    statusItem_.setToolTip(tooltip);
}

void ServerMenuBarController::addLine(QMenu& menu, const QString& title) {
    menu.addAction(title)->setEnabled(false);
}

// Only the last part of the shortcut is passed: "s" becomes Ctrl+S, and null means no shortcut.
// The action is returned so that callers can disable it or make it checkable.
QAction* ServerMenuBarController::addItem(QMenu& menu, const QString& title, std::function<void()> handler,
                                          const char* key) {
    auto* action = menu.addAction(title);
    connect(action, &QAction::triggered, this, std::move(handler));
    if (key != nullptr) {
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromLatin1(key)));
    }
    return action;
}

void ServerMenuBarController::addCheck(QMenu& menu, const QString& title, bool checked,
                                       std::function<void()> handler) {
    auto* action = addItem(menu, title, std::move(handler));
    action->setCheckable(true);
    // setChecked emits toggled, not triggered, so filling the menu does not run the handler. A
    // click flips the mark in Qt right away, but the next opening sets it from the model again, so
    // a change the model did not take does not stay ticked.
    action->setChecked(checked);
}

void ServerMenuBarController::menuNeedsUpdate() {
    // The calls below only append; without this each opening would add the whole menu once more.
    menu_.clear();
    const bool running = model_.flag("running");

    auto header = text(ShellText::trayName) + QStringLiteral(" • ") +
                  text(running ? ShellText::trayRunning : ShellText::trayStopped) + QStringLiteral(" ") +
                  (running ? QStringLiteral("🟢") : QStringLiteral("⚪️"));
    // Figures appear here only while running, whereas the tooltip goes by the count alone. The
    // tray word carries no parenthesis, so the opening one is added for clientFigures.
    if (running && model_.integer("connectedClientsCount") >= 1) {
        header += QStringLiteral(" • ") + clientFigures(QStringLiteral(" ") + text(ShellText::trayClients) +
                                                       QStringLiteral(" ("));
    }
    addLine(menu_, header);
    addLine(menu_, QStringLiteral("   IP: ") + model_.text("selectedIP") + QStringLiteral(" • HTTPS: ") +
                       QString::number(model_.integer("webHttpsPort")));
    menu_.addSeparator();

    // Tested in this order because the delegate pointer may have become null and window() is null
    // until the window is first shown. Only the wording depends on the result; the handler is the
    // same.
    const bool windowVisible = delegate_ && delegate_->window() && delegate_->window()->isVisible();
    addItem(menu_, text(windowVisible ? ShellText::trayShowWindow : ShellText::trayOpenWindow),
            [this] { handleOpenSettingsWindow(); }, "s");
    menu_.addSeparator();

    if (running) {
        addItem(menu_, text(ShellText::trayStopServer), [this] { handleToggleServer(); }, "r");
        addItem(menu_, text(ShellText::trayDisconnectAll), [this] {
            model_.call("disconnectAllClients", QStringLiteral("emergency_disconnect"));
            updateStatusItemIcon();
        });
    } else {
        addItem(menu_, text(ShellText::trayStartServer), [this] { handleToggleServer(); }, "r");
    }
    // Offered in both states, as handleRestartServer calls stop without asking whether the server
    // runs.
    addItem(menu_, text(ShellText::trayRestartServer), [this] { handleRestartServer(); });
    menu_.addSeparator();

    // Both parts are needed: a stopped server greys out the two items below even if the model
    // still gives an address.
    const bool webClientReachable = running && !model_.webClientAddress().isEmpty();
    addItem(menu_, text(ShellText::trayOpenWebClient), [this] { model_.openWebClient(); }, "o")
        ->setEnabled(webClientReachable);
    addItem(menu_, text(ShellText::trayCopyWebClientURL), [this] { model_.copyWebClientAddress(); }, "c")
        ->setEnabled(webClientReachable);
    // The handler reads the flag again when clicked instead of using the value from the opening.
    // If it was off then and has since been turned on elsewhere, the click turns it off. The other
    // toggles here work the same way.
    addCheck(menu_, text(ShellText::trayWebAccess), model_.flag("webAccessEnabled"),
             [this] { model_.call("setWebAccess", !model_.flag("webAccessEnabled")); });
    addCheck(menu_, text(ShellText::trayConnectByID), model_.flag("allowConnectByID"),
             [this] { model_.write("allowConnectByID", !model_.flag("allowConnectByID")); });
    addCheck(menu_, text(ShellText::trayCaptureCursor), model_.flag("captureServerCursor"),
             [this] { handleToggleServerCursor(); });
    addCheck(menu_, text(ShellText::trayLaunchAtLogin), model_.flag("autostartEnabled"),
             [this] { model_.call("setAutostartEnabled", !model_.flag("autostartEnabled")); });
    menu_.addSeparator();

    addItem(menu_, text(ShellText::trayServerSettings), [this] { handleOpenSettingsWindow(); }, ",");
    addInterfaceMenu();
    addPortsMenu();
    addSecurityMenu();
    addPermissionsMenu();
    addLanguageMenu();
    menu_.addSeparator();
    addItem(menu_, text(ShellText::trayQuit), [] { QCoreApplication::quit(); }, "q");
}

void ServerMenuBarController::addInterfaceMenu() {
    auto* submenu = menu_.addMenu(text(ShellText::trayInterfaceItem));
    const bool custom = model_.flag("isCustomIP");
    // The stored choice, as the window reads it: the model fills selectedInterfaceId in automatic mode too.
    const auto pinnedId = model_.text("pinnedInterfaceId");
    // A custom address outranks the pinned interface, so automatic needs both an empty id and no
    // custom address.
    const bool automatic = pinnedId.isEmpty() && !custom;

    addCheck(*submenu, text(ShellText::trayAutoInterface), automatic, [this] { model_.call("resetToAutoIP"); });
    submenu->addSeparator();
    // A value that cannot be turned into a list gives an empty one, and the submenu then has no
    // interface entries.
    const auto interfaces = model_.value("availableInterfaces").toList();
    for (int index = 0; index < interfaces.size(); ++index) {
        const auto entry = interfaces[index].toMap();
        const bool primary = entry.value(QStringLiteral("isPrimary")).toBool();
        auto title = entry.value(QStringLiteral("displayName")).toString() + QStringLiteral(": ") +
                     entry.value(QStringLiteral("ipAddress")).toString();
        if (primary) {
            title += text(ShellText::trayPrimarySuffix);
        }
        // With interfaces a (primary) and b: in automatic mode a is ticked along with the
        // automatic item; with b pinned only b is ticked; with a custom address neither is, and
        // the line after the loop shows the address instead.
        const bool checked = (custom || automatic) ? (primary && !custom)
                                                   : entry.value(QStringLiteral("id")).toString() == pinnedId;
        // The model is given a position in availableInterfaces, not an id. Sorting or filtering
        // this loop would select the wrong interface unless the original index is kept.
        addCheck(*submenu, title, checked, [this, index] { model_.call("selectInterface", index); });
    }
    const auto customIP = model_.text("customIP");
    if (custom && !customIP.isEmpty()) {
        // Built by hand rather than with addCheck, because it is ticked but must not be clickable:
        // it states the address in use and has no handler.
        auto* line = submenu->addAction(text(ShellText::trayCustomPrefix) + customIP);
        line->setCheckable(true);
        line->setChecked(true);
        line->setEnabled(false);
    }
    submenu->addSeparator();
    addItem(*submenu, text(ShellText::trayDetectAgain), [this] { model_.call("refreshNetworkInterfaces", false); });
}

void ServerMenuBarController::addPortsMenu() {
    auto* submenu = menu_.addMenu(text(ShellText::trayPortsItem));
    // Shown for information only; the item below leads to the settings window, where ports are
    // changed.
    addLine(*submenu, text(ShellText::trayHttpsPort) + QString::number(model_.integer("webHttpsPort")));
    submenu->addSeparator();
    addItem(*submenu, text(ShellText::trayChangePorts), [this] { handleOpenSettingsWindow(); });
}

void ServerMenuBarController::addSecurityMenu() {
    auto* submenu = menu_.addMenu(text(ShellText::traySecurityItem));
    addLine(*submenu, text(model_.flag("passwordConfigured") ? ShellText::trayPasswordConfigured
                                                             : ShellText::trayPasswordMissing));
    // Tested apart from passwordConfigured: when that flag is set but the model gives no password
    // text, the line above says so and no copy item is offered.
    if (!model_.text("password").isEmpty()) {
        addItem(*submenu, text(ShellText::trayCopyPassword), [this] { model_.call("copyPasswordToClipboard"); });
    }
    addItem(*submenu, text(ShellText::trayChangePassword), [this] { handleOpenSettingsWindow(); });
}

void ServerMenuBarController::addPermissionsMenu() {
    auto* submenu = menu_.addMenu(text(ShellText::trayPermissionsItem));
    // Stays clickable after the permission is granted; a click then calls the same request again.
    // The accessibility item below does likewise.
    addItem(*submenu,
            text(model_.flag("screenRecordingGranted") ? ShellText::trayScreenGranted
                                                       : ShellText::trayScreenRequired),
            [this] { model_.call("requestScreenRecording"); });
    addItem(*submenu,
            text(model_.flag("accessibilityGranted") ? ShellText::trayAccessibilityGranted
                                                     : ShellText::trayAccessibilityRequired),
            [this] { model_.call("requestAccessibility"); });
}

void ServerMenuBarController::addLanguageMenu() {
    auto* submenu = menu_.addMenu(text(ShellText::trayLanguageItem));
    const auto current = model_.text("currentLanguage");
    // The edition decides which languages are listed. If the current code is not among them, no
    // entry is ticked.
    for (auto language : supportedAppLanguages(edition_)) {
        const auto code = QString::fromUtf8(rawValue(language));
        // The code is captured by value because it changes with each pass of the loop. Choosing a
        // language leaves this menu's own texts as they are, since text() goes by the edition.
        addCheck(*submenu, QString::fromUtf8(displayName(language)), code == current,
                 [this, code] { model_.write("currentLanguage", code); });
    }
}

void ServerMenuBarController::handleToggleServer() {
    model_.toggleServer();
    updateStatusItemIcon();
}

// Stops now and starts after restartDelay. Another restart during the wait replaces the pending
// one: clicks at 0 and 300 ms lead to a single start at 800 ms.
void ServerMenuBarController::handleRestartServer() {
    model_.call("stop");
    // Dropped with the controller, so a restart never outlives it.
    pendingRestart_ = scheduler_.after(restartDelay, [this] {
        // The icon is redrawn after start, so it shows the state the model reports then.
        model_.call("start");
        updateStatusItemIcon();
    });
}

void ServerMenuBarController::handleToggleServerCursor() {
    // Computed once, so the value written and the toast's wording agree. The toast asks the model
    // for the interface language, unlike the menu texts.
    const bool capture = !model_.flag("captureServerCursor");
    model_.write("captureServerCursor", capture);
    model_.toast(shellText(capture ? ShellText::cursorStreamingEnabled : ShellText::cursorStreamingDisabled,
                           model_.russianInterface()));
}

void ServerMenuBarController::handleOpenSettingsWindow() {
    // Null once the delegate is destroyed; the click then does nothing.
    if (delegate_) {
        delegate_->showSettingsWindow();
    }
}

} // namespace orvant
