import QtQuick
import QtQuick.Templates as T

// A switch that shows `on` as given and reports a flip as `flipped(wanted)`, leaving the value to its owner
// (the model), so that it always shows what the model holds.
T.AbstractButton {
    id: toggle

    property bool on: false
    property color tint: theme.accent
    signal flipped(bool wanted)

    implicitWidth: 38
    implicitHeight: 22
    onClicked: flipped(!on)

    Theme {
        id: theme
    }

    background: Rectangle {
        radius: height / 2
        color: toggle.on ? toggle.tint : theme.faded(theme.primary, 0.15)
        border.width: toggle.visualFocus ? 2 : 0
        border.color: theme.faded(theme.accent, 0.6)

        Rectangle {
            x: toggle.on ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.08)
        }
    }
}
