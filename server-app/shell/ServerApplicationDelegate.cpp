/*
 * Takes the application from launch to a running tray item and window. Launch fills the runtime
 * context in a fixed order, with the model first because the tray controller reads it while being
 * constructed. The window is made on first demand, and the launch, tray and menu requests for it
 * all go through showSettingsWindow. Menu handlers reach the model through the same context, so
 * they depend on the launch having run.
 */
#include "server-app/shell/ServerApplicationDelegate.h"

#include "protocol/OrvantVersion.h"
#include "server-app/model/ServerAppModel.h"
#include "server-app/shell/ShellModel.h"
#include "server-app/shell/ShellTexts.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace orvant {

// Only stores the factories; no model or tray item exists until applicationDidFinishLaunching
// calls them. The scheduler is kept by reference and must outlive this object.
ServerApplicationDelegate::ServerApplicationDelegate(AppEditionConfig edition, ModelScheduler& scheduler,
                                                     ModelFactory makeModel, RemoteAccessFactory makeRemoteAccess)
    : edition_(std::move(edition)),
      scheduler_(scheduler),
      makeModel_(std::move(makeModel)),
      makeRemoteAccess_(std::move(makeRemoteAccess)) {}

// Members go in reverse order of declaration: the window, then the context, which in turn drops
// the tray controller before remoteAccess and the model.
ServerApplicationDelegate::~ServerApplicationDelegate() = default;

QString ServerApplicationDelegate::windowTitle(const AppEditionConfig& edition) {
    // Brand "B", version "1.2" and build "34" give "B — v1.2 (34)". The size goes along with
    // buildId's data, so the conversion does not look for a terminating zero.
    return QString::fromStdString(edition.brandName()) + QStringLiteral(" — v") + ServerAppModel::appVersion() +
           QStringLiteral(" (") + QString::fromUtf8(OrvantVersion::buildId.data(), static_cast<qsizetype>(OrvantVersion::buildId.size())) +
           QStringLiteral(")");
}

void ServerApplicationDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
    // The tray item is the way back to a hidden window.
    QApplication::setQuitOnLastWindowClosed(false);
    runtimeContext_ = std::make_unique<ServerRuntimeContext>();
    runtimeContext_->model = makeModel_();
    runtimeContext_->remoteAccess = makeRemoteAccess_();
    // Needs the model set above, since the controller's constructor draws the icon and tooltip
    // from it.
    runtimeContext_->menuBarController = std::make_unique<ServerMenuBarController>(
        ShellModel(*runtimeContext_->model), edition_.edition(), scheduler_, this);
    // Whole arguments are compared, at any position: "--autostart" leaves just the tray item,
    // while "--autostart=1" matches nothing and the window opens.
    if (!arguments.contains(QStringLiteral("--background")) && !arguments.contains(QStringLiteral("--autostart"))) {
        showSettingsWindow();
    }
}

void ServerApplicationDelegate::showSettingsWindow() {
    if (!window_) {
        if (!runtimeContext_) {
            return;
        }
        window_ = std::make_unique<SettingsWindow>(windowTitle(edition_), *runtimeContext_->model, edition_,
                                                   *runtimeContext_->remoteAccess);
        // Done only when the window is created: addMenu appends, so running it on each showing
        // would repeat the menus.
        setupMainMenu(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Once shown, so that no text field starts out focused.
    QTimer::singleShot(0, window_.get(), [window = window_.get()] {
        // Null when nothing in the window has the focus. The window is also the timer's context
        // object, so the call is dropped if the window is destroyed first.
        if (auto* focused = window->focusWidget()) {
            focused->clearFocus();
        }
    });
}

// Reached only from the window's menu, which exists only after launch, so the context is not
// tested. The tray is redrawn at once, as the tray's own toggle does.
void ServerApplicationDelegate::handleMenuToggleServer() {
    ShellModel(*runtimeContext_->model).toggleServer();
    runtimeContext_->menuBarController->updateStatusItemIcon();
}

void ServerApplicationDelegate::setupMainMenu(SettingsWindow& window) {
    // Menu texts follow the edition, not the interface language, so they can be set once and need
    // no update when the language changes.
    const bool ru = edition_.edition() == LicensingEdition::ru;
    // The web client handlers below each capture a copy, since this local is gone by the time they
    // run.
    const ShellModel model(*runtimeContext_->model);
    auto* bar = window.menuBar();
    auto add = [](QMenu* menu, ShellText text, bool russian, const char* key, auto handler) {
        auto* action = menu->addAction(shellText(text, russian));
        if (key != nullptr) {
            action->setShortcut(QKeySequence(QString::fromLatin1(key)));
        }
        // With the menu as context object the connection ends with the menu. The menu belongs to
        // the window's bar, so handlers that hold the window by reference do not outlive it.
        QObject::connect(action, &QAction::triggered, menu, handler);
    };

    auto* application = bar->addMenu(QStringLiteral("Orvant Server"));
    add(application, ShellText::aboutApp, ru, nullptr, [this, &window] {
        QMessageBox::about(&window, shellText(ShellText::aboutApp, edition_.edition() == LicensingEdition::ru),
                           windowTitle(edition_));
    });
    application->addSeparator();
    add(application, ShellText::openServerWindow, ru, "Ctrl+,", [this] { showSettingsWindow(); });
    application->addSeparator();
    add(application, ShellText::quitApp, ru, "Ctrl+Q", [] { QCoreApplication::quit(); });

    auto* server = bar->addMenu(shellText(ShellText::serverMenu, ru));
    add(server, ShellText::startStopServer, ru, "Ctrl+R", [this] { handleMenuToggleServer(); });
    add(server, ShellText::openWebClient, ru, "Ctrl+O", [model] { model.openWebClient(); });
    add(server, ShellText::copyWebClientURL, ru, "Ctrl+C", [model] { model.copyWebClientAddress(); });

    auto* windowMenu = bar->addMenu(shellText(ShellText::windowMenu, ru));
    add(windowMenu, ShellText::openServerWindow, ru, "Ctrl+0", [this] { showSettingsWindow(); });
    add(windowMenu, ShellText::minimize, ru, "Ctrl+M", [&window] { window.showMinimized(); });
    // Ends in SettingsWindow::closeEvent, so the window is hidden and the tray can show it again.
    add(windowMenu, ShellText::close, ru, "Ctrl+W", [&window] { window.close(); });
}

} // namespace orvant
