/*
 * Launches the delegate with chosen arguments and an edition, then drives it through its window,
 * menus and tray item. launch() passes in factories for the model and the remote access, so the
 * tests can observe the very model that the delegate works with. The order matters: window() and
 * runtimeContext() stay null until applicationDidFinishLaunching has run, and a background start
 * leaves the window null until it is first asked for.
 */
#include "server-app/model/ServerAppModel.h"
#include "server-app/model/testing/ModelFixture.h"
#include "server-app/shell/ServerApplicationDelegate.h"
#include "server-app/shell/tests/TestRemoteAccess.h"

#include <QClipboard>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace orvant {
namespace {

// The delegate over the real application model, with a saved password.
class ServerApplicationDelegateTest : public ModelFixture {
protected:
    void SetUp() override {
        savePassword();
    }
    // Destroys the delegate, and with it the model, while the fixture's other members still exist.
    void TearDown() override { delegate.reset(); }

    ServerApplicationDelegate& launch(const QStringList& arguments,
                                      const AppEditionConfig& edition = AppEditionConfig::ru()) {
        // The old delegate must go first: plain assignment would build the new one while the old
        // still lived.
        delegate.reset();
        delegate = std::make_unique<ServerApplicationDelegate>(edition, scheduler, [this, &edition] {
            real = &makeModel(edition);
            // The delegate owns what it is given; the fixture's pointer only observes it.
            return std::unique_ptr<QObject>(model.release());
        }, [this] { return remoteAccess.make(); });
        delegate->applicationDidFinishLaunching(arguments);
        settle();
        return *delegate;
    }

    // Needs an existing window. Titles are matched as shown, so they must be in the interface's
    // language; the result is null when the menu or item is missing.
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

    TestRemoteAccess remoteAccess;
    // Valid until the next launch() or TearDown, which destroy the model it points to.
    ServerAppModel* real = nullptr;
    std::unique_ptr<ServerApplicationDelegate> delegate;
};

TEST_F(ServerApplicationDelegateTest, BackgroundStartsShowOnlyTheTrayItem) {
    struct Case {
        QStringList arguments;
        bool window;
    };
    // The flags match exactly: capitals or an added =1 do not count, so the last case opens a
    // window. A flag also counts as the first argument.
    for (const auto& [arguments, window] : {
             Case{{"orvant-server"}, true},
             Case{{"orvant-server", "--autostart"}, false},
             Case{{"orvant-server", "--background"}, false},
             Case{{"--background"}, false},
             Case{{"orvant-server", "--AUTOSTART", "--background=1"}, true},
         }) {
        auto& started = launch(arguments);
        ASSERT_NE(started.runtimeContext(), nullptr);
        EXPECT_EQ(started.runtimeContext()->model.get(), real);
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
    EXPECT_EQ(QApplication::topLevelWidgets().count(window), 1);
    EXPECT_EQ(window->size(), SettingsWindow::initialSize);

    EXPECT_EQ(window->windowTitle(), QString::fromStdString(AppEditionConfig::ru().brandName()) +
                                         QStringLiteral(" — v") + ServerAppModel::appVersion() +
                                         QStringLiteral(" (2026.12.12.0822)"));

    // close() returns false because the window refuses the close event and hides instead.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isHidden());
    // The application must not end when no window is left, since the tray item remains.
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

    // The launch has already started the server, so the first trigger stops it and the second
    // starts it. Only the start is checked after settle().
    ASSERT_TRUE(real->running());
    toggle->trigger();
    EXPECT_FALSE(real->running());
    toggle->trigger();
    settle();
    EXPECT_TRUE(real->running());

    // The HTTPS address, with a toast in the interface's language.
    struct Case {
        QString language, toast;
    };
    // German gets the English toast, Russian its own.
    for (const auto& [language, toast] : {Case{"de", "URL copied"}, Case{"ru", "Ссылка скопирована"}}) {
        real->setCurrentLanguage(language);
        // Old toast and clipboard contents are overwritten so that they cannot satisfy the checks.
        real->showToast(QString());
        QApplication::clipboard()->setText(QStringLiteral("before"));
        copy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), real->webAccessHttpsURL());
        EXPECT_EQ(real->toastMessage(), toast);
    }
    // The comparison in the loop would also hold for two empty texts; this rules that out.
    EXPECT_TRUE(real->webAccessHttpsURL().startsWith(QStringLiteral("https://")));
}

} // namespace
} // namespace orvant
