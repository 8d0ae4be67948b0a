/*
 * Hosts the QML interface in a widget window. The constructor prepares the engine, creates the
 * root with the objects it needs, and only then hands it to the QQuickWidget. Closing hides the
 * window, so the QML state is still there when it is shown again.
 */
#include "server-app/shell/SettingsWindow.h"

#include "server-app/shell/KeyboardNavigationTracker.h"
#include "server-app/shell/RemoteAccessModel.h"
#include "server-app/shell/WindowContext.h"
#include "server-app/shell/WindowModule.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QScreen>
#include <QStyle>

namespace orvant {

SettingsWindow::SettingsWindow(const QString& title, QObject& model, const AppEditionConfig& edition,
                               RemoteAccessModel& remoteAccess)
    : content_(new QQuickWidget(this)) {
    // Makes the root follow the widget's size, and so the window's.
    content_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    auto& engine = *content_->engine();
    windowModule::addTo(engine);
    // The root's required properties are set as it is made, which Qt 6.4's QQuickWidget::setSource cannot.
    const QUrl root = windowModule::file(QStringLiteral("ServerContentView.qml"));
    auto* component = new QQmlComponent(&engine, root, content_);
    // Objects are passed as pointers, so QML works on the originals and sees their later changes.
    QObject* made = component->createWithInitialProperties({
        {QStringLiteral("model"), QVariant::fromValue(&model)},
        {QStringLiteral("remoteAccess"), QVariant::fromValue(&remoteAccess)},
        {QStringLiteral("shell"), QVariant::fromValue(new WindowContext(edition, this))},
        {QStringLiteral("keyboardNavigation"), QVariant::fromValue(&KeyboardNavigationTracker::shared())},
    });
    content_->setContent(root, component, made);
    // Errors are only logged: if the root cannot be created, made is null and the window opens
    // without content.
    for (const auto& error : component->errors()) {
        qWarning("Settings window: %s", qPrintable(error.toString()));
    }
    setCentralWidget(content_);
    setWindowTitle(title);
    setMinimumSize(minimumContentSize);
    // Centred in the area left free by panels: in 1920 by 1040 from the origin, 840 by 680 lands
    // at 540, 180.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, initialSize,
                                    QGuiApplication::primaryScreen()->availableGeometry()));
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from carrying out the close itself; hide() then takes the window
    // off the screen.
    event->ignore();
    hide();
}

} // namespace orvant
