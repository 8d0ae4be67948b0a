import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvant.Shell

// The displays tab: the server's name, main screen and cursor capture, sleep, launch at login, how to
// reach the machine after a restart, and the main display's figures.
ModernCard {
    id: page

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage
    readonly property string vncAddress: "vnc://" + model.selectedIP + ":5900"

    function text(key) {
        return page.shell.text(key, language)
    }

    Theme {
        id: theme
    }

    CardHeader {
        icon: "gearshape"
        iconColor: "gray"
        title: page.text("displaysTitle")
    }

    Divider {
        Layout.fillWidth: true
        opacity: 0.6
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: page.text("displaysServerName")
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: theme.secondary
            }
            TextField {
                objectName: "serviceNameField"
                Layout.fillWidth: true
                text: page.model.serviceName
                onTextEdited: page.model.serviceName = text
            }
        }

        ToggleRow {
            objectName: "mainScreen"
            on: page.model.allowPhysicalFallback
            title: page.text("displaysMainScreen")
            subtitle: page.text("displaysMainScreenCaption")
            onFlipped: (wanted) => page.model.allowPhysicalFallback = wanted
        }

        ToggleRow {
            objectName: "serverCursor"
            on: page.model.captureServerCursor
            title: page.text("displaysCursor")
            subtitle: page.text("displaysCursorCaption")
            onFlipped: (wanted) => page.model.captureServerCursor = wanted
        }

        SleepSection {
            model: page.model
            shell: page.shell
        }

        ToggleRow {
            objectName: "launchAtLogin"
            on: page.model.autostartEnabled
            title: page.text("displaysLogin")
            subtitle: page.text("displaysLoginCaption")
            onFlipped: (wanted) => page.model.setAutostartEnabled(wanted)
        }

        Divider {
            Layout.fillWidth: true
            opacity: 0.4
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: restartBox.implicitHeight + 20
            radius: 8
            color: theme.faded(theme.orange, 0.08)

            ColumnLayout {
                id: restartBox
                anchors.fill: parent
                anchors.margins: 10
                spacing: 6

                RowLayout {
                    spacing: 6
                    SymbolIcon {
                        name: "arrow.clockwise.circle.fill"
                        color: theme.orange
                        size: 13
                    }
                    Text {
                        text: page.text("displaysRestartTitle")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.bold: true
                        color: theme.primary
                    }
                }
                Text {
                    objectName: "restartInfo"
                    Layout.fillWidth: true
                    text: page.text("displaysRestartInfo").arg(page.model.selectedIP)
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    lineHeight: 1.15
                    font.pixelSize: 11
                    color: theme.secondary
                }
                // Nothing on this host serves Screen Sharing (VNC): its buttons stay hidden.
                RowLayout {
                    objectName: "screenSharingRow"
                    visible: false
                    Layout.topMargin: 2
                    spacing: 8
                    ActionButton {
                        objectName: "openScreenSharing"
                        symbol: "display"
                        text: page.text("displaysOpenScreenSharing").arg(page.model.selectedIP)
                        onClicked: page.shell.openLink(page.vncAddress)
                    }
                    ChipButton {
                        objectName: "copyVnc"
                        symbol: "doc.on.doc"
                        fillColor: "transparent"
                        textColor: theme.primary
                        ToolTip.visible: hovered
                        ToolTip.text: page.text("displaysCopyVnc")
                        onClicked: {
                            page.shell.copyText(page.vncAddress)
                            page.model.showToast(page.text("displaysVncCopied").arg(page.model.selectedIP))
                        }
                    }
                }
            }
        }

        Divider {
            Layout.fillWidth: true
            opacity: 0.4
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: displayBox.implicitHeight + 20
            radius: 8
            color: theme.faded(theme.primary, 0.04)

            ColumnLayout {
                id: displayBox
                anchors.fill: parent
                anchors.margins: 10
                spacing: 6

                Text {
                    text: page.text("displaysFiguresTitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.bold: true
                    color: theme.primary
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: page.text("displaysHostScreen")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: theme.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "displayFigures"
                        // Read again whenever the page is shown or the model changes its language.
                        text: page.visible, page.language, page.shell.mainDisplayFigures()
                        textFormat: Text.PlainText
                        font.family: theme.monospace
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: theme.primary
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: page.text("displaysStreamMode")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: theme.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        text: page.text("displaysAspectFit")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: theme.blue
                    }
                }
            }
        }

        Text {
            objectName: "nestedSessionNote"
            visible: page.model.nestedRemoteSession
            Layout.fillWidth: true
            text: page.text("displaysNestedSession")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            padding: 8
            font.pixelSize: 10
            color: theme.secondary
            Rectangle {
                z: -1
                anchors.fill: parent
                radius: 6
                color: theme.faded(theme.orange, 0.1)
            }
        }
    }
}
