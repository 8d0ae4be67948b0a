import QtQuick
import QtQuick.Layouts

// A page's card: its content in a column at the leading edge, on a rounded, faintly outlined panel that
// spans the page's width.
Item {
    id: card

    default property alias content: column.data
    property alias spacing: column.spacing

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 36
    implicitHeight: column.implicitHeight + 36

    Theme {
        id: theme
    }

    // The soft shadow below the panel.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.05)
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: theme.faded(theme.controlBackground, 0.85)
        border.width: 1
        border.color: theme.faded(theme.primary, 0.08)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 18
        spacing: 14
    }
}
