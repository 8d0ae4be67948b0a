#pragma once

#include "edition/LicensingEdition.h"
#include "server-app/model/ModelScheduler.h"
#include "server-app/shell/ShellModel.h"
#include "server-app/shell/ShellTexts.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>

namespace orvant {

class ServerApplicationDelegate;

// The tray item: an icon showing the edition and whether the server runs, a tooltip with the state, the
// client figures and the address, and a menu rebuilt from the model each time it opens. Its texts follow
// the edition; its toasts the interface language.
class ServerMenuBarController final : public QObject {
    Q_OBJECT

public:
    // "Restart Server" starts again this long after it stopped.
    static constexpr std::chrono::milliseconds restartDelay{500};

    ServerMenuBarController(ShellModel model, LicensingEdition edition, ModelScheduler& scheduler,
                            ServerApplicationDelegate* delegate);
    ~ServerMenuBarController() override;

    QSystemTrayIcon& statusItem() { return statusItem_; }
    QMenu& menu() { return menu_; }

    // Redraws the icon and rewrites the tooltip from the model's current values.
    void updateStatusItemIcon();
    // Empties the menu and fills it from the model; runs just before the menu opens.
    void menuNeedsUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void refreshStatusItem();

private:
    QString text(ShellText key) const { return shellText(key, edition_ == LicensingEdition::ru); }
    // A disabled line of information.
    void addLine(QMenu& menu, const QString& title);
    QAction* addItem(QMenu& menu, const QString& title, std::function<void()> handler, const char* key = nullptr);
    void addCheck(QMenu& menu, const QString& title, bool checked, std::function<void()> handler);
    void addInterfaceMenu();
    void addPortsMenu();
    void addSecurityMenu();
    void addPermissionsMenu();
    void addLanguageMenu();
    QString clientFigures(const QString& clientsWord) const;

    void handleToggleServer();
    void handleRestartServer();
    void handleToggleServerCursor();
    void handleOpenSettingsWindow();

    ShellModel model_;
    LicensingEdition edition_;
    ModelScheduler& scheduler_;
    QPointer<ServerApplicationDelegate> delegate_;
    QMenu menu_;
    QSystemTrayIcon statusItem_;
    std::unique_ptr<ModelScheduler::Pending> pendingRestart_;
};

} // namespace orvant
