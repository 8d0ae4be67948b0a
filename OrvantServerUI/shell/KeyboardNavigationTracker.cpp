/*
 * Tells keyboard navigation from mouse use for the whole application. The one tracker filters the
 * application's events: a Tab or arrow key press turns its flag on, a mouse press turns it off and
 * takes focus from the control that had it. The change signal is sent only when the flag really
 * flips, so a held arrow key notifies once.
 */
#include "OrvantServerUI/shell/KeyboardNavigationTracker.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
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

// A clicked control gives up keyboard focus; a text field being edited keeps it.
void releaseControlFocus() {
    auto* item = qobject_cast<QQuickItem*>(QGuiApplication::focusObject());
    if (item == nullptr || item->window() == nullptr || item == item->window()->contentItem() ||
        item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
        return;
    }
    item->window()->contentItem()->forceActiveFocus(Qt::MouseFocusReason);
}

} // namespace

KeyboardNavigationTracker& KeyboardNavigationTracker::shared() {
    static auto* tracker = new KeyboardNavigationTracker;
    return *tracker;
}

KeyboardNavigationTracker::KeyboardNavigationTracker() {
    // The application object must exist before the first call of shared(), or there is nothing to
    // install the filter on.
    QGuiApplication::instance()->installEventFilter(this);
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
        releaseControlFocus();
        break;
    default:
        break;
    }
    // The base filter returns false, so keys and clicks still reach their receivers.
    return QObject::eventFilter(watched, event);
}

void KeyboardNavigationTracker::setNavigating(bool navigating) {
    if (isKeyboardNavigating_ != navigating) {
        isKeyboardNavigating_ = navigating;
        emit isKeyboardNavigatingChanged();
    }
}

} // namespace orvant
