#include "OrvantServerUI/shell/SettingsWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace orvant {

SettingsWindow::SettingsWindow(const QString& title) {
    setWindowTitle(title);
    setMinimumSize(minimumContentSize);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, initialSize,
                                    QGuiApplication::primaryScreen()->availableGeometry()));
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

} // namespace orvant
