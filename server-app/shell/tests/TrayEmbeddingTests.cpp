#include "platform/system/ChildProcess.h"
#include "server-app/model/testing/ModelFixture.h"
#include "server-app/shell/ServerMenuBarController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvant {
namespace {

// The X window that holds `window`; none when the query fails.
xcb_window_t parentOf(xcb_window_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    auto* reply = xcb_query_tree_reply(x11->connection(), xcb_query_tree(x11->connection(), window), nullptr);
    if (reply == nullptr) {
        return XCB_NONE;
    }
    auto parent = reply->parent;
    auto root = reply->root;
    std::free(reply);
    return parent == root ? XCB_NONE : parent;
}

QWidget* trayWindow() {
    for (auto* widget : QApplication::allWidgets()) {
        if (widget->inherits("QSystemTrayIconSys")) {
            return widget;
        }
    }
    return nullptr;
}

// Generous bounds for a panel program to start and for the embedding handshake; they never pass time.
constexpr int trayStartBoundMs = 20000;

// The tray item over the real application model.
class TrayEmbeddingTest : public ModelFixture {};

TEST_F(TrayEmbeddingTest, TheIconEmbedsInAPanelsTray) {
    auto panel = system::ChildProcess::start(
        {"/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                             "--heighttype", "pixel", "--height", "24", "--SetDockType", "true"}});
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, trayStartBoundMs))
        << "the panel never offered its tray";

    makeModel(AppEditionConfig::ru());
    ServerMenuBarController tray(ShellModel(*model), LicensingEdition::ru, scheduler, nullptr);
    ASSERT_TRUE(tray.statusItem().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return trayWindow() != nullptr; }, trayStartBoundMs));
    // The icon's window can be missing for a moment while the icon is put in the tray again (seen when the
    // test runs a second time in its process).
    const auto embedded = [] {
        QWidget* window = trayWindow();
        return window != nullptr && parentOf(static_cast<xcb_window_t>(window->winId())) != XCB_NONE;
    };
    EXPECT_TRUE(QTest::qWaitFor(embedded, trayStartBoundMs))
        << "the icon was never embedded";

    panel.terminate();
}

} // namespace
} // namespace orvant

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    const char* display = std::getenv("ORVANT_TEST_DISPLAY");
    if (display == nullptr) {
        std::fprintf(stderr, "ORVANT_TEST_DISPLAY is not set: run under tools/test.sh or tools/with-xvfb.sh\n");
        return 1;
    }
    ::setenv("DISPLAY", display, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The icon must take the panel's XEmbed tray, not a status-notifier service of a session bus.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
