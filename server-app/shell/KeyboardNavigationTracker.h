#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvant {

// Whether the user is moving through the application with the keyboard: true after Tab or an arrow key,
// false after any mouse button press, which also takes keyboard focus from a control that is not a text
// field, so that a clicked button or row shows no focus ring. It only watches; every event goes on to its
// target unchanged. The window's own focus rings show only while it is true. GUI thread.
class KeyboardNavigationTracker final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The process has one: KeyboardNavigationTracker::shared().")
    Q_PROPERTY(bool isKeyboardNavigating READ isKeyboardNavigating NOTIFY isKeyboardNavigatingChanged)

public:
    // The process's one tracker, watching the application from its first use on.
    static KeyboardNavigationTracker& shared();

    bool isKeyboardNavigating() const { return isKeyboardNavigating_; }

signals:
    void isKeyboardNavigatingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardNavigationTracker();
    void setNavigating(bool navigating);

    bool isKeyboardNavigating_ = false;
};

} // namespace orvant
