/*
 * Sends synthetic clicks and keys to a small QML scene in a real QQuickWidget, then checks what
 * the tracker reports and which item holds focus. The scene has a text field at the top, a button
 * below it and free space, where the tests click at (250, 150). The tracker is a shared object
 * that outlives each fixture, so the test that depends on its state first clicks to reset it.
 */
#include "server-app/shell/KeyboardNavigationTracker.h"
#include "server-app/shell/WindowModule.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace orvant {
namespace {

// A click takes keyboard focus from a control, never from a text field being edited, and ends keyboard
// navigation; only Tab and the arrow keys start it. Every event still reaches its target.
class KeyboardNavigationTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        windowModule::addTo(*view.engine());
        // The root follows the view's size, so at 300 by 200 widget points equal scene points.
        view.setResizeMode(QQuickWidget::SizeRootObjectToView);
        component = new QQmlComponent(view.engine(), &view);
        // The URL need not name an existing file: it places the inline text in the module's
        // folder, which is how ChipButton is found without an import.
        component->setData(R"(
            import QtQuick
            Item {
                width: 300; height: 200
                property int clicks: 0
                property string typed
                TextInput { objectName: "field"; x: 0; y: 0; width: 200; height: 30; onTextChanged: typed = text }
                ChipButton {
                    objectName: "button"; x: 0; y: 50; text: "Press"
                    focusPolicy: Qt.StrongFocus; fillColor: "grey"; textColor: "black"
                    onClicked: parent.clicks += 1
                }
            })",
                           windowModule::file(QStringLiteral("TrackerTest.qml")));
        root = qobject_cast<QQuickItem*>(component->create());
        ASSERT_NE(root, nullptr) << component->errorString().toStdString();
        view.setContent(component->url(), component, root);
        view.resize(300, 200);
        view.show();
        view.setFocus();
        (void)view.grabFramebuffer();
    }
    QQuickItem* child(const char* name) const {
        return root->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    void clickAt(QPoint point) { QTest::mouseClick(&view, Qt::LeftButton, {}, point); }
    bool navigating() const { return tracker.isKeyboardNavigating(); }

    KeyboardNavigationTracker& tracker = KeyboardNavigationTracker::shared();
    QQuickWidget view;
    QQmlComponent* component = nullptr;
    QQuickItem* root = nullptr;
};

TEST_F(KeyboardNavigationTrackerTest, TabAndArrowsStartNavigationAndAClickEndsIt) {
    clickAt({250, 150});
    EXPECT_FALSE(navigating());
    for (auto key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        QTest::keyClick(&view, key);
        EXPECT_FALSE(navigating()) << key;
    }
    for (auto key : {Qt::Key_Tab, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
        // A fresh click before each key clears the state; otherwise Tab's result would carry over
        // and the arrows would pass untested.
        clickAt({250, 150});
        EXPECT_FALSE(navigating());
        QTest::keyClick(&view, key);
        EXPECT_TRUE(navigating()) << key;
    }
    // With a modifier held too.
    clickAt({250, 150});
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(navigating());
    // A right click ends it as well.
    QTest::mouseClick(&view, Qt::RightButton, {}, {250, 150});
    EXPECT_FALSE(navigating());
}

TEST_F(KeyboardNavigationTrackerTest, AClickTakesFocusFromAControlButNotFromATextField) {
    auto* button = child("button");
    button->forceActiveFocus(Qt::TabFocusReason);
    // Without this check the later loss of focus would pass even if the button had never held it.
    ASSERT_TRUE(button->hasActiveFocus());
    clickAt({250, 150});
    EXPECT_FALSE(button->hasActiveFocus());

    auto* field = child("field");
    field->forceActiveFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasActiveFocus());
    clickAt({250, 150});
    EXPECT_TRUE(field->hasActiveFocus());
    // Typing shows that the field still receives keys and does not merely report focus.
    QTest::keyClicks(&view, "ab");
    EXPECT_EQ(root->property("typed").toString(), QStringLiteral("ab"));

    // The click still reaches the button under it.
    clickAt(button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // A count of one means that the click was neither swallowed on its way nor delivered twice.
    EXPECT_EQ(root->property("clicks").toInt(), 1);
}

} // namespace
} // namespace orvant
