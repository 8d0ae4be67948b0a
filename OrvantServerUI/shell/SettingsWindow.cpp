/*
 * Hosts the QML settings page in a widget window and hands it the objects it binds to. The
 * constructor registers the painted QML types, fills the root context, loads the page and centres
 * the window on the primary screen. A page that fails to load is only logged, and the window is
 * still built.
 */
#include "OrvantServerUI/shell/SettingsWindow.h"

#include "OrvantServerUI/shell/KeyboardNavigationTracker.h"
#include "OrvantServerUI/shell/QrCodeItem.h"
#include "OrvantServerUI/shell/SymbolPainter.h"
#include "OrvantServerUI/shell/WindowContext.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickWidget>
#include <QScreen>
#include <QStyle>

namespace orvant {

SettingsWindow::SettingsWindow(const QString& title, QObject& model, const AppEditionConfig& edition,
                               QObject& remoteAccess)
    : content_((SymbolPainter::registerType(), QrCodeItem::registerType(), new QQuickWidget(this))) {
    content_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    auto* context = content_->rootContext();
    // Set before setSource, because the page looks these names up while it loads. The context does
    // not own the model or remoteAccess, so both must outlive the window.
    context->setContextProperty(QStringLiteral("applicationModel"), &model);
    context->setContextProperty(QStringLiteral("remoteAccess"), &remoteAccess);
    context->setContextProperty(QStringLiteral("shell"), new WindowContext(edition, this));
    context->setContextProperty(QStringLiteral("keyboardNavigation"), &KeyboardNavigationTracker::shared());
    content_->setSource(QUrl(QStringLiteral("qrc:/orvant/shell/ServerContentView.qml")));
    for (const auto& error : content_->errors()) {
        qWarning("Settings window: %s", qPrintable(error.toString()));
    }
    setCentralWidget(content_);
    setWindowTitle(title);
    setMinimumSize(minimumContentSize);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, initialSize,
                                    QGuiApplication::primaryScreen()->availableGeometry()));
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event makes close() return false.
    event->ignore();
    hide();
}

} // namespace orvant
