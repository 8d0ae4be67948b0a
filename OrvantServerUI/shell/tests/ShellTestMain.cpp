#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <cstdlib>

// One QApplication on the offscreen platform for the whole run, ended before the process is, so that
// its fonts and windows are released the way the program releases them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No GPU here: the window's QML draws with the software renderer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
