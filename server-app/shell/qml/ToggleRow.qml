import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// A check box with a two-line label: a title and a secondary line under it. Like ToggleSwitch it shows
// `on` as given and reports a flip as `flipped(wanted)`.
T.AbstractButton {
    id: toggle

    property bool on: false
    property string title
    property string subtitle
    property int titleSize: 13
    property int subtitleSize: 11
    property real labelSpacing: 2
    signal flipped(bool wanted)

    Layout.fillWidth: true
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    onClicked: flipped(!on)

    Theme {
        id: theme
    }

    contentItem: RowLayout {
        spacing: 8

        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            implicitWidth: 16
            implicitHeight: 16
            radius: 4
            color: toggle.on ? theme.accent : theme.controlBackground
            border.width: toggle.on ? 0 : 1
            border.color: toggle.visualFocus ? theme.accent : theme.faded(theme.primary, 0.3)

            SymbolIcon {
                anchors.centerIn: parent
                visible: toggle.on
                name: "checkmark"
                color: "white"
                size: 11
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: toggle.labelSpacing

            Text {
                Layout.fillWidth: true
                text: toggle.title
                textFormat: Text.PlainText
                font.pixelSize: toggle.titleSize
                font.weight: Font.Medium
                color: theme.primary
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                visible: toggle.subtitle !== ""
                text: toggle.subtitle
                textFormat: Text.PlainText
                font.pixelSize: toggle.subtitleSize
                color: theme.secondary
                wrapMode: Text.WordWrap
            }
        }
    }
}
