import QtQuick
import QtQuick.Layouts

// The first row of a card: a tinted symbol tile, the title and, when given, a subtitle under it.
RowLayout {
    id: header

    property string icon
    property color iconColor
    property string title
    // Left undefined for no subtitle line; an empty text still gets its line.
    property var subtitle
    readonly property bool hasSubtitle: subtitle !== undefined && subtitle !== null

    Layout.fillWidth: true
    spacing: 10

    Theme {
        id: theme
    }

    Rectangle {
        implicitWidth: 28
        implicitHeight: 28
        radius: 7
        color: theme.faded(header.iconColor, 0.16)

        SymbolIcon {
            anchors.centerIn: parent
            name: header.icon
            color: header.iconColor
            size: 15
        }
    }

    ColumnLayout {
        spacing: 2

        Text {
            objectName: "cardTitle"
            text: header.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: theme.primary
        }
        Text {
            objectName: "cardSubtitle"
            visible: header.hasSubtitle
            text: header.hasSubtitle ? header.subtitle : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: theme.secondary
        }
    }

    Item {
        Layout.fillWidth: true
    }
}
