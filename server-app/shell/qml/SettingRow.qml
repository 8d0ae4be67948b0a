import QtQuick
import QtQuick.Layouts

// A row of a card: a title with an optional secondary line at the leading edge, and the row's controls
// (its children) at the trailing edge.
RowLayout {
    id: row

    property string title
    property string subtitle
    default property alias controls: trailing.data

    Layout.fillWidth: true
    spacing: 10

    Theme {
        id: theme
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: theme.primary
            elide: Text.ElideRight
        }
        Text {
            Layout.fillWidth: true
            visible: row.subtitle !== ""
            text: row.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: theme.secondary
            elide: Text.ElideRight
        }
    }

    Row {
        id: trailing
        spacing: 8
    }
}
