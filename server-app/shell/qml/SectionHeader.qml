import QtQuick

// A small upper-case heading over a group of rows.
Text {
    textFormat: Text.PlainText
    font.family: "monospace"
    font.pixelSize: 9
    font.bold: true
    color: theme.faded(theme.secondary, 0.8)

    Theme {
        id: theme
    }
}
