import QtQuick
import QtQuick.Layouts
import Orvant.Shell

// The system tab: whether the two permissions the host needs are granted, a request for each missing one,
// and the server's version.
ModernCard {
    id: page

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage

    function text(key) {
        return page.shell.text(key, language)
    }

    Theme {
        id: theme
    }

    component PermissionRow: Rectangle {
        id: row
        property string icon
        property string title
        property bool granted
        signal request()

        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 20
        radius: 8
        color: theme.faded(theme.primary, 0.03)

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 10

            SymbolIcon {
                Layout.preferredWidth: 20
                name: row.icon
                color: theme.secondary
                size: 14
            }
            Text {
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: theme.primary
            }
            Item {
                Layout.fillWidth: true
            }
            Badge {
                objectName: "permissionBadge"
                text: page.text(row.granted ? "permissionsGranted" : "permissionsMissing")
                textColor: row.granted ? theme.green : theme.red
                fillColor: theme.faded(textColor, 0.12)
                pixelSize: 12
                weight: Font.DemiBold
                horizontalPadding: 8
                verticalPadding: 3
            }
            ChipButton {
                objectName: "requestPermission"
                visible: !row.granted
                text: page.text("permissionsRequest")
                font.weight: Font.DemiBold
                fillColor: theme.faded(theme.accent, 0.12)
                textColor: theme.accent
                onClicked: row.request()
            }
        }
    }

    CardHeader {
        icon: "hand.raised.square"
        iconColor: theme.orange
        title: page.shell.text("headerTitleSystem", page.language)
        subtitle: page.shell.text("headerSubtitleSystem", page.language)
    }

    Divider {
        Layout.fillWidth: true
        opacity: 0.6
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        PermissionRow {
            objectName: "accessibilityRow"
            icon: "hand.point.up.left"
            title: page.text("permissionsAccessibility")
            granted: page.model.accessibilityGranted
            onRequest: page.model.requestAccessibility()
        }
        PermissionRow {
            objectName: "screenRecordingRow"
            icon: "record.circle"
            title: page.text("permissionsScreenRecording")
            granted: page.model.screenRecordingGranted
            onRequest: page.model.requestScreenRecording()
        }
        Divider {
            Layout.fillWidth: true
            opacity: 0.4
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "info.circle"
                    color: theme.secondary
                    size: 13
                }
                Text {
                    text: page.text("permissionsVersion")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: theme.secondary
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "versionLine"
                text: page.shell.versionLine
                textFormat: Text.PlainText
                font.family: theme.monospace
                font.pixelSize: 11
                font.weight: Font.Medium
                color: theme.secondary
            }
        }
    }
}
