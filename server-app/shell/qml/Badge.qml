import QtQuick

// A short text on a tinted chip: a capsule unless given a corner radius.
Rectangle {
    id: badge

    property alias text: label.text
    property color textColor
    property color fillColor: "transparent"
    property bool monospaced: false
    property int pixelSize: 9
    property int weight: Font.Bold
    property real horizontalPadding: 5
    property real verticalPadding: 2
    // Negative for a capsule.
    property real cornerRadius: -1

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    radius: cornerRadius < 0 ? height / 2 : cornerRadius
    color: fillColor

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.family: badge.monospaced ? "monospace" : Qt.application.font.family
        font.pixelSize: badge.pixelSize
        font.weight: badge.weight
        color: badge.textColor
    }
}
