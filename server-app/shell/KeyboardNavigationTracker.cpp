#include "server-app/shell/KeyboardNavigationTracker.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

namespace orvant {

namespace {

bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// The Qt Quick scene a press goes to: a widget hosting one, the scene's window or one of its items.
QQuickWindow* sceneOf(QObject* receiver) {
    if (auto* widget = qobject_cast<QQuickWidget*>(receiver)) {
        return widget->quickWindow();
    }
    if (auto* item = qobject_cast<QQuickItem*>(receiver)) {
        return item->window();
    }
    return qobject_cast<QQuickWindow*>(receiver);
}

// A click takes keyboard focus from the control that holds it; a text field being edited keeps it.
void releaseControlFocus(QObject* receiver) {
    auto* scene = sceneOf(receiver);
    auto* item = scene == nullptr ? nullptr : scene->activeFocusItem();
    if (item == nullptr || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
        return;
    }
    // Clearing each focus scope on the way up leaves the scene's root with focus, on no control.
    for (; item != nullptr && item != scene->contentItem(); item = item->parentItem()) {
        if (item->hasFocus()) {
            item->setFocus(false, Qt::MouseFocusReason);
        }
    }
}

} // namespace

KeyboardNavigationTracker& KeyboardNavigationTracker::shared() {
    static auto* tracker = new KeyboardNavigationTracker;
    return *tracker;
}

KeyboardNavigationTracker::KeyboardNavigationTracker() {
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyboardNavigationTracker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isNavigationKey(static_cast<QKeyEvent*>(event)->key())) {
            setNavigating(true);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        setNavigating(false);
        releaseControlFocus(watched);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardNavigationTracker::setNavigating(bool navigating) {
    if (isKeyboardNavigating_ != navigating) {
        isKeyboardNavigating_ = navigating;
        emit isKeyboardNavigatingChanged();
    }
}

} // namespace orvant
