import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvant.Shell

// One tab's row in the sidebar: icon tile, title, one-line subtitle and an optional badge, on the accent
// fill while its tab is selected. Its focus ring shows only while it has focus from keyboard navigation,
// never after a click.
T.AbstractButton {
    id: row

    property string tab
    property string symbol
    property color iconColor
    property string title
    property string subtitle
    // Left undefined for no badge.
    property var badge
    property bool isSelected: false
    readonly property bool hasBadge: badge !== undefined && badge !== null
    required property KeyboardNavigationTracker keyboardNavigation
    readonly property bool focusRingShown: activeFocus && row.keyboardNavigation.isKeyboardNavigating

    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    horizontalPadding: 10
    verticalPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    Theme {
        id: theme
    }

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: RowLayout {
        spacing: 10
        opacity: row.down ? 0.85 : 1

        Rectangle {
            implicitWidth: 26
            implicitHeight: 26
            radius: 6
            color: row.isSelected ? Qt.rgba(1, 1, 1, 0.2) : theme.faded(row.iconColor, 0.14)

            SymbolIcon {
                anchors.centerIn: parent
                name: row.symbol
                color: row.isSelected ? "white" : row.iconColor
                size: 13
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: row.isSelected ? Font.Bold : Font.Medium
                color: row.isSelected ? "white" : theme.primary
                elide: Text.ElideRight
            }
            Text {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: row.isSelected ? Qt.rgba(1, 1, 1, 0.85) : theme.secondary
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        Badge {
            objectName: "rowBadge"
            visible: row.hasBadge
            text: row.hasBadge ? row.badge : ""
            monospaced: true
            pixelSize: 9
            textColor: row.isSelected ? "white" : theme.secondary
            fillColor: row.isSelected ? Qt.rgba(1, 1, 1, 0.2) : theme.faded(theme.primary, 0.06)
        }
    }

    background: Rectangle {
        radius: 8
        color: row.isSelected ? theme.accent : "transparent"

        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: row.isSelected ? Qt.rgba(1, 1, 1, 0.9) : theme.accent
            opacity: row.focusRingShown ? 1 : 0
        }
    }
}
