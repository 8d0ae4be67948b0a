#pragma once

#include "edition/AppEditionConfig.h"
#include "server-app/model/ModelScheduler.h"
#include "server-app/shell/RemoteAccessModel.h"
#include "server-app/shell/ServerMenuBarController.h"
#include "server-app/shell/SettingsWindow.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvant {

// What the application keeps for the life of the process: the one model and the tray item.
struct ServerRuntimeContext {
    std::unique_ptr<QObject> model;
    // What the remote-ID page shows of the password manager.
    std::unique_ptr<RemoteAccessModel> remoteAccess;
    std::unique_ptr<ServerMenuBarController> menuBarController;
};

// Starts the application: creates the model and the tray item, and shows the settings window unless the
// program was started in the background. Owns the one settings window; closing it only hides it.
class ServerApplicationDelegate final : public QObject {
    Q_OBJECT

public:
    using ModelFactory = std::function<std::unique_ptr<QObject>()>;
    using RemoteAccessFactory = std::function<std::unique_ptr<RemoteAccessModel>()>;

    // `makeRemoteAccess` makes the remote-ID page's view of the password manager, at launch.
    ServerApplicationDelegate(AppEditionConfig edition, ModelScheduler& scheduler, ModelFactory makeModel,
                              RemoteAccessFactory makeRemoteAccess);
    ~ServerApplicationDelegate() override;

    // The launch: model, tray item, then the window unless `arguments` (the program path included) hold
    // "--background" or "--autostart".
    void applicationDidFinishLaunching(const QStringList& arguments);
    // Brings the window to the front, creating it the first time; nothing before launch.
    void showSettingsWindow();

    SettingsWindow* window() const { return window_.get(); }
    ServerRuntimeContext* runtimeContext() const { return runtimeContext_.get(); }

    // The brand, the version and the build, as the window's title shows them.
    static QString windowTitle(const AppEditionConfig& edition);

private:
    void setupMainMenu(SettingsWindow& window);
    void handleMenuToggleServer();

    AppEditionConfig edition_;
    ModelScheduler& scheduler_;
    ModelFactory makeModel_;
    RemoteAccessFactory makeRemoteAccess_;
    std::unique_ptr<ServerRuntimeContext> runtimeContext_;
    // Declared last: the window goes before the model its pages read.
    std::unique_ptr<SettingsWindow> window_;
};

} // namespace orvant
