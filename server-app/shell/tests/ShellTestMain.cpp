#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QtMessageHandler passOn = nullptr;

// A QML engine reports a problem in one of its files (a name it cannot resolve, a value of the wrong
// type, a failed binding) only as a warning that names the file as its source, and the settings window a
// root it could not make only in its log. Such a warning fails the test that caused it.
void failOnQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray source(context.file);
    const bool fromQml = source.startsWith("qrc:") || source.startsWith("file:") ||
                         message.startsWith(QStringLiteral("Settings window: "));
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml) {
        ADD_FAILURE() << "QML warning: " << message.toStdString();
    }
    passOn(type, context, message);
}

} // namespace

// One QApplication on the offscreen platform for the whole run, ended before the process is, so that
// its fonts and windows are released the way the program releases them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    passOn = qInstallMessageHandler(failOnQmlWarnings);
    // No GPU here: the window's QML draws with the software renderer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
