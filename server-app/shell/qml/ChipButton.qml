import QtQuick
import QtQuick.Templates as T

// A button drawn as its label alone on a rounded chip: an optional symbol and a one-line text. Its look is
// set by the caller; it shows no focus ring of its own.
T.Button {
    id: button

    // A symbol name of SymbolIcon; empty for none.
    property string symbol
    // Turns the symbol about its centre, in degrees.
    property real symbolRotation: 0
    property color fillColor
    property color textColor
    property color symbolColor: textColor
    property real cornerRadius: 6
    property real pressedOpacity: 0.75

    spacing: 4
    horizontalPadding: 8
    verticalPadding: 4
    font.pixelSize: 11
    font.weight: Font.Medium
    opacity: down ? pressedOpacity : 1
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Row {
        spacing: button.spacing

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            name: button.symbol
            color: button.symbolColor
            size: button.font.pixelSize
            rotation: button.symbolRotation
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.textColor
        }
    }

    background: Rectangle {
        radius: button.cornerRadius
        color: button.fillColor
    }
}
