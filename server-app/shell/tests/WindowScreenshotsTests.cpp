#include "platform/system/ChildProcess.h"
#include "server-app/shell/tests/WindowOverModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWidget>
#include <QStyle>
#include <gtest/gtest.h>

namespace orvant {
namespace {

// The dark appearance: the window roles of a dark desktop theme.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x1e, 0x1e, 0x1e), base(0x2a, 0x2a, 0x2a), text(0xf2, 0xf2, 0xf2);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, base);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Mid, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// A server at work: running, two viewers, figures in every chip.
class WindowScreenshotsTest : public WindowOverModel {
protected:
    void SetUp() override {
        savePassword();
        host.interfaces = {{"wlan0", "Wi-Fi (wlan0)", "192.168.1.20", true}};
        open();
        ASSERT_TRUE(model->running());
        serviceReports(ServiceReport::streaming("Firefox on Linux", "virtualClientNative"));
        // 1536 MB sent in all, the last 5 s at 59.6 frames and 12.34 Mbit/s a second.
        const std::uint64_t lastBytes = 12'340'000 / 8 * 5;
        browserTraffic(2, true, std::chrono::seconds(1), 0, 1536ULL * 1024 * 1024 - lastBytes);
        browserTraffic(2, true, std::chrono::seconds(5), 298, lastBytes);
        window.reset();
    }
};

// Every page in the light and the dark appearance, at this process's scale (QT_SCALE_FACTOR), written to
// the build folder for a reviewer to look at.
TEST_F(WindowScreenshotsTest, EveryPageInLightAndDark) {
    const int scale =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariableIntValue("QT_SCALE_FACTOR") : 1;
    const QDir folder(QStringLiteral(ORVANT_SCREENSHOT_DIR));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QPalette original = QApplication::palette();

    std::map<QString, QImage> light;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        SettingsWindow window(QStringLiteral("screenshots"), *model, AppEditionConfig::global(), *remoteAccess);
        window.resize(SettingsWindow::initialSize);
        window.show();
        auto* root = window.content().rootObject();
        ASSERT_NE(root, nullptr);
        const auto tabs = root->property("tabs").toStringList();
        ASSERT_FALSE(tabs.isEmpty());
        for (const auto& tab : tabs) {
            root->setProperty("selectedTab", tab);
            // The symbols are painted for the first frame and show from the next.
            (void)window.content().grabFramebuffer();
            QCoreApplication::processEvents();
            const QImage image = window.content().grabFramebuffer();
            const QString name = QStringLiteral("%1-%2@%3x.png").arg(tab, dark ? "dark" : "light").arg(scale);
            EXPECT_EQ(image.width(), window.content().width() * scale) << name.toStdString();
            EXPECT_FALSE(image.isNull()) << name.toStdString();
            EXPECT_TRUE(image.save(folder.filePath(name))) << name.toStdString();
            if (!dark) {
                light[tab] = image;
            } else {
                EXPECT_NE(image, light[tab])
                    << tab.toStdString() << ": the dark page looks like the light one";
            }
        }
    }
    QApplication::setPalette(original);
}

// The same pages at twice the scale, in a process of their own: the scale is fixed when the application
// starts.
TEST_F(WindowScreenshotsTest, EveryPageAtDoubleScale) {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        GTEST_SKIP() << "already scaled";
    }
    system::ChildProcessLaunch run(QCoreApplication::applicationFilePath().toStdString(),
                                   {"--gtest_filter=WindowScreenshotsTest.EveryPageInLightAndDark"});
    run.environment = {{"QT_SCALE_FACTOR", "2"}};
    run.captureOutput = true;
    const auto ran = system::runChildProcess(run);
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardOutput << ran.standardError;
}

} // namespace
} // namespace orvant
