/*
 * Runs the tray menu and the settings window against a real application model instead of a fake
 * one. SetUp launches the delegate, which takes ownership of the model, and keeps a plain pointer
 * to it. The tests then act on one side and check the other: they trigger tray actions or QML
 * signals and read the model, or change the model and read tooltips, check marks and item texts.
 * Delays run on the fixture's scheduler, which a test must advance itself, and a start is checked
 * after settle().
 */
#include "server-app/model/testing/ModelFixture.h"
#include "server-app/shell/ServerApplicationDelegate.h"
#include "server-app/shell/tests/TestRemoteAccess.h"

#include <QQuickItem>
#include <QQuickWidget>

namespace orvant {
namespace {

using namespace std::chrono_literals;

// The shell over the real application model, whose properties and operations it reaches by name.
class ShellOverModelTest : public ModelFixture {
protected:
    void SetUp() override {
        savePassword();
        delegate = std::make_unique<ServerApplicationDelegate>(AppEditionConfig::global(), scheduler, [this] {
            makeModel();
            // The delegate owns what it is given; the fixture's pointer only observes it.
            return std::unique_ptr<QObject>(model.release());
        }, [this] { return remoteAccess.make(); });
        delegate->applicationDidFinishLaunching({"orvant-server"});
        // The context holds the model as a QObject. The unchecked cast is valid because the
        // factory above hands over a ServerAppModel.
        real = static_cast<ServerAppModel*>(delegate->runtimeContext()->model.get());
        settle();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a stopped server.
        ASSERT_TRUE(real->running());
    }

    // The model goes with the delegate that owns it, so real dangles from here on.
    void TearDown() override { delegate.reset(); }

    // Emits aboutToShow as opening the menu would, so that handlers which refresh the entries run
    // before the search. The text must match exactly, and the result is null when no entry has it.
    QAction* trayItem(const QString& text) {
        auto& menu = delegate->runtimeContext()->menuBarController->menu();
        emit menu.aboutToShow();
        for (auto* action : menu.actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // Declared before the delegate and so destroyed after it, because make() builds its model from
    // the password manager and grants kept here.
    TestRemoteAccess remoteAccess;
    std::unique_ptr<ServerApplicationDelegate> delegate;
    ServerAppModel* real = nullptr;
};

TEST_F(ShellOverModelTest, TrayDrivesTheModel) {
    auto& tray = *delegate->runtimeContext()->menuBarController;
    EXPECT_EQ(tray.statusItem().toolTip(), QStringLiteral("Orvant Server (Global): Running 🟢 (%1:%2)")
                                               .arg(real->selectedIP())
                                               .arg(real->webHttpsPort()));

    trayItem(QStringLiteral("Restart Server"))->trigger();
    // A restart stops the server at once and starts it again after restartDelay, so the model is
    // first seen stopped.
    EXPECT_FALSE(real->running());
    scheduler.advance(ServerMenuBarController::restartDelay);
    settle();
    EXPECT_TRUE(real->running());
    // Two starts have happened by now, the launch in SetUp and the restart, which matches the
    // count of two.
    EXPECT_EQ(servers.natives.size(), 2u);

    trayItem(QStringLiteral("Web Access Enabled"))->trigger();
    EXPECT_FALSE(real->webAccessEnabled());
    trayItem(QStringLiteral("Stop Server"))->trigger();
    EXPECT_FALSE(real->running());
    EXPECT_TRUE(tray.statusItem().toolTip().contains(QStringLiteral("Stopped ⚪️")));

    auto* language = trayItem(QStringLiteral("🌍 Language"));
    ASSERT_NE(language, nullptr);
    for (auto* action : language->menu()->actions()) {
        if (action->text() == QStringLiteral("Deutsch 🇩🇪")) {
            action->trigger();
        }
    }
    EXPECT_EQ(real->currentLanguage(), QStringLiteral("de"));
}

TEST_F(ShellOverModelTest, TheTrayMarksTheModelsInterfaceChoice) {
    host.interfaces = {NetworkInterfaceInfo{"eth0", "Ethernet", "192.168.1.20", true},
                       NetworkInterfaceInfo{"wlan0", "Wi-Fi", "10.0.0.5", false}};
    // The model was launched before the interface list was replaced, so it has to choose again.
    real->resetToAutoIP();
    // Goes through trayItem on each call, so the menu is told to open again and the marks are read
    // afresh.
    auto marked = [this] {
        QStringList checked;
        for (auto* action : trayItem(QStringLiteral("Network Interface (IP)"))->menu()->actions()) {
            if (action->isChecked()) {
                checked << action->text();
            }
        }
        return checked;
    };
    ASSERT_EQ(real->selectedInterfaceId(), QStringLiteral("eth0")) << "the model names the interface in use";
    // Automatic mode marks two entries: the mode itself and the interface it settled on.
    EXPECT_EQ(marked(), (QStringList{"⚡ Auto (Primary LAN)", "Ethernet: 192.168.1.20 [Primary]"}));
    // Index 1 is wlan0 in the list above. A choice by hand takes the mark off the automatic entry
    // too.
    real->selectInterface(1);
    EXPECT_EQ(marked(), (QStringList{"Wi-Fi: 10.0.0.5"}));
    trayItem(QStringLiteral("Network Interface (IP)"))->menu()->actions().first()->trigger();
    EXPECT_EQ(marked(), (QStringList{"⚡ Auto (Primary LAN)", "Ethernet: 192.168.1.20 [Primary]"}));
}

TEST_F(ShellOverModelTest, WindowTakesTheModelsTabRequestsAndToasts) {
    auto* root = delegate->window()->content().rootObject();
    ASSERT_NE(root, nullptr);
    real->setRequestedTab(QStringLiteral("security"));
    EXPECT_EQ(root->property("selectedTab").toString(), QStringLiteral("security"));
    // The request is used up by the switch: the window keeps the tab while the model's property is
    // empty again.
    EXPECT_EQ(real->requestedTab(), QString());

    real->showToast(QStringLiteral("Hello"));
    auto* toast = root->findChild<QQuickItem*>(QStringLiteral("toast"));
    EXPECT_TRUE(toast->property("shown").toBool());
    scheduler.advance(ServerAppModel::toastLifetime);
    EXPECT_FALSE(toast->property("shown").toBool());
}

// The window's controls reach the real model's operations, and the window follows what the model publishes.
TEST_F(ShellOverModelTest, WindowDrivesAndFollowsTheModel) {
    delegate->showSettingsWindow();
    auto* root = delegate->window()->content().rootObject();
    ASSERT_NE(root, nullptr);
    auto item = [root](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    auto text = [&item](const char* name) { return item(name)->property("text").toString(); };
    EXPECT_EQ(text("stateWord"), QStringLiteral("Running"));
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER ONLINE"));
    EXPECT_EQ(text("address"), real->selectedIP());

    // Emits the button's signal directly, so the click needs no mouse position. The same button
    // stops a running server and starts a stopped one.
    QMetaObject::invokeMethod(item("startStopButton"), "clicked");
    EXPECT_FALSE(real->running());
    EXPECT_EQ(text("stateWord"), QStringLiteral("Stopped"));
    EXPECT_EQ(text("statusLine"), real->status());

    QMetaObject::invokeMethod(item("startStopButton"), "clicked");
    settle();
    EXPECT_TRUE(real->running());
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER ONLINE"));

    real->setCurrentLanguage(QStringLiteral("fr"));
    // The title names what a click would do, so with the server running it is the French word for
    // stopping.
    EXPECT_EQ(text("startStopTitle"), QStringLiteral("Arrêter"));
    EXPECT_EQ(text("productName"), QStringLiteral("Serveur Orvant"));
}

} // namespace
} // namespace orvant
