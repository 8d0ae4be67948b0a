/*
 * Checks the application delegate from launch to menu commands, with a recording model, a manual
 * scheduler and a test remote access in place of the real ones. Each test launches a delegate
 * through the fixture, then inspects its runtime context, its one settings window or the actions
 * in that window's menu bar. The tests touch the real clipboard and widgets, so they need a
 * running QApplication.
 */
#include "OrvantServerUI/ServerAppModel.h"
#include "OrvantServerUI/shell/ServerApplicationDelegate.h"
#include "OrvantServerUI/shell/tests/ShellTestModel.h"
#include "OrvantServerUI/shell/tests/TestRemoteAccess.h"
#include "OrvantServerUI/testing/ManualModelScheduler.h"

#include <QClipboard>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace orvant {
namespace {

class ServerApplicationDelegateTest : public ::testing::Test {
protected:
    // Can be called repeatedly in one test: the new delegate replaces the previous one before it
    // is told that launching has finished. References and window pointers from an earlier call
    // must not be used afterwards.
    ServerApplicationDelegate& launch(const QStringList& arguments,
                                      const AppEditionConfig& edition = AppEditionConfig::ru()) {
        delegate = std::make_unique<ServerApplicationDelegate>(edition, scheduler, [this] {
            auto made = std::make_unique<ShellTestModel>();
            // A borrowed pointer for the checks; the delegate receives the ownership.
            model = made.get();
            return made;
        }, [this] { return remoteAccess.make(); });
        delegate->applicationDidFinishLaunching(arguments);
        return *delegate;
    }

    // Finds an action by its exact, translated texts, so they must suit the edition that was
    // launched. Needs a window, and returns null when no item matches.
    QAction* menuAction(const QString& menuTitle, const QString& itemTitle) const {
        for (auto* menu : delegate->window()->menuBar()->findChildren<QMenu*>()) {
            if (menu->title() != menuTitle) {
                continue;
            }
            for (auto* action : menu->actions()) {
                if (action->text() == itemTitle) {
                    return action;
                }
            }
        }
        return nullptr;
    }

    // The delegate is declared last and so destroyed first, while the scheduler and remote access
    // it was given still exist.
    ManualModelScheduler scheduler;
    TestRemoteAccess remoteAccess;
    ShellTestModel* model = nullptr;
    std::unique_ptr<ServerApplicationDelegate> delegate;
};

TEST_F(ServerApplicationDelegateTest, BackgroundStartsShowOnlyTheTrayItem) {
    struct Case {
        QStringList arguments;
        bool window;
    };
    // The switches match whole and with case: "--AUTOSTART" and "--background=1" still open the
    // window. The list with "--background" alone shows that the first argument counts too.
    for (const auto& [arguments, window] : {
             Case{{"orvant-server"}, true},
             Case{{"orvant-server", "--autostart"}, false},
             Case{{"orvant-server", "--background"}, false},
             Case{{"--background"}, false},
             Case{{"orvant-server", "--AUTOSTART", "--background=1"}, true},
         }) {
        auto& started = launch(arguments);
        ASSERT_NE(started.runtimeContext(), nullptr);
        EXPECT_EQ(started.runtimeContext()->model.get(), model);
        EXPECT_FALSE(started.runtimeContext()->menuBarController->statusItem().icon().isNull());
        EXPECT_EQ(started.window() != nullptr, window) << arguments.join(' ').toStdString();
        if (window) {
            EXPECT_TRUE(started.window()->isVisible());
        }
    }
}

TEST_F(ServerApplicationDelegateTest, OneWindowThatHidesOnCloseAndComesBack) {
    auto& started = launch({"orvant-server", "--autostart"});
    started.showSettingsWindow();
    auto* window = started.window();
    ASSERT_NE(window, nullptr);
    started.showSettingsWindow();
    EXPECT_EQ(started.window(), window);
    // Showing twice must reuse the window, not add a second one.
    EXPECT_EQ(QApplication::topLevelWidgets().count(window), 1);
    EXPECT_EQ(window->size(), SettingsWindow::initialSize);

    EXPECT_EQ(window->windowTitle(), QString::fromStdString(AppEditionConfig::ru().brandName()) +
                                         QStringLiteral(" — v") + ServerAppModel::appVersion() +
                                         QStringLiteral(" (2026.12.12.0822)"));

    // False means that the close was refused; the window hides itself instead.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isHidden());
    // Otherwise hiding the only window could end the application and its servers.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // The window's own close command hides it the same way.
    started.showSettingsWindow();
    ASSERT_TRUE(window->isVisible());
    menuAction(QStringLiteral("Окно"), QStringLiteral("Закрыть"))->trigger();
    EXPECT_TRUE(window->isHidden());

    started.showSettingsWindow();
    EXPECT_EQ(started.window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ServerApplicationDelegateTest, NothingBeforeLaunch) {
    ServerApplicationDelegate early(AppEditionConfig::global(), scheduler, [] { return std::make_unique<QObject>(); },
                                    [this] { return remoteAccess.make(); });
    // Without a launch there is no context to show, so the request must be ignored and not create
    // a window.
    early.showSettingsWindow();
    EXPECT_EQ(early.window(), nullptr);
    EXPECT_EQ(early.runtimeContext(), nullptr);
}

TEST_F(ServerApplicationDelegateTest, ServerMenuStartsStopsAndCopiesTheAddress) {
    launch({"orvant-server"}, AppEditionConfig::global());
    auto* toggle = menuAction(QStringLiteral("Server"), QStringLiteral("Start / Stop Server"));
    auto* copy = menuAction(QStringLiteral("Server"), QStringLiteral("Copy Web Client URL"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

    toggle->trigger();
    toggle->trigger();
    // The same action starts first and then stops, so it must follow the model's state.
    EXPECT_EQ(model->calls, (QStringList{"start", "stop"}));

    // Empty addresses: the clipboard keeps what it had and no toast is shown.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(model->toasts.isEmpty());

    struct Case {
        QString plain, https, language, copied, toast;
    };
    // The plain address is copied only while the HTTPS one is empty. The toast follows the model's
    // language and not the edition: "de" falls back to English, "ru" gives Russian.
    for (const auto& [plain, https, language, copied, toast] : {
             Case{"http://10.0.0.2:8080/", "", "de", "http://10.0.0.2:8080/", "URL copied"},
             Case{"http://10.0.0.2:8080/", "https://10.0.0.2:49393/", "ru", "https://10.0.0.2:49393/",
                  "Ссылка скопирована"},
         }) {
        model->webAccessURL = plain;
        model->webAccessHttpsURL = https;
        model->currentLanguage = language;
        model->toasts.clear();
        copy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), copied);
        EXPECT_EQ(model->toasts, QStringList{toast});
    }
}

} // namespace
} // namespace orvant
