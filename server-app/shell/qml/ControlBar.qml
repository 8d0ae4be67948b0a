import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvant.Shell

// The bar along the bottom edge: the run state with the model's status line, the large start/stop button,
// and the quick actions: disconnect everyone (while running), detect the network again, open the web client.
RowLayout {
    id: bar

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage
    readonly property bool running: model.running

    function tr(key) {
        return bar.shell.text(key, language)
    }

    spacing: 16

    Theme {
        id: theme
    }

    ColumnLayout {
        // 160 wide at least, as long as the bar has room; in the narrowest window with wide fonts it gives
        // way first, so that the buttons stay whole.
        Layout.minimumWidth: 100
        Layout.preferredWidth: Math.max(160, statusLine.implicitWidth)
        spacing: 2

        Text {
            objectName: "statusTitle"
            text: bar.tr(bar.running ? "barOnline" : "barStopped")
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 10
            font.bold: true
            color: bar.running ? theme.green : theme.secondary
        }
        Text {
            id: statusLine
            objectName: "statusLine"
            Layout.fillWidth: true
            text: bar.model.status
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: theme.secondary
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    Item {
        Layout.fillWidth: true
    }

    T.AbstractButton {
        id: startStop
        objectName: "startStopButton"
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        onClicked: bar.running ? bar.model.stop() : bar.model.start()

        background: Rectangle {
            radius: height / 2
            color: theme.faded(theme.primary, 0.04)
        }
        contentItem: RowLayout {
            spacing: 10

            Item {
                implicitWidth: 36
                implicitHeight: 36

                // The glow while running.
                Rectangle {
                    visible: bar.running
                    anchors.centerIn: parent
                    width: 42
                    height: 42
                    radius: 21
                    color: "transparent"
                    border.width: 3
                    border.color: theme.faded(theme.green, 0.25)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 18
                    color: "transparent"
                    border.width: 2
                    border.color: bar.running ? theme.green : theme.faded(theme.primary, 0.25)
                }
                Rectangle {
                    visible: bar.running
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    radius: 3
                    color: theme.green
                }
                SymbolIcon {
                    visible: !bar.running
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 1
                    name: "play.fill"
                    color: theme.primary
                    size: 13
                }
            }
            ColumnLayout {
                spacing: 1

                Text {
                    objectName: "startStopTitle"
                    text: bar.tr(bar.running ? "barStopTitle" : "barStartTitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.bold: true
                    color: bar.running ? theme.red : theme.primary
                }
                Text {
                    objectName: "startStopSubtitle"
                    text: bar.tr(bar.running ? "barStopSubtitle" : "barStartSubtitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: theme.secondary
                }
            }
        }
    }

    Item {
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.minimumWidth: Math.max(160, implicitWidth)
        spacing: 8
        layoutDirection: Qt.LeftToRight

        Item {
            Layout.fillWidth: true
        }
        ChipButton {
            objectName: "disconnectAllButton"
            visible: bar.running
            symbol: "xmark.octagon.fill"
            text: bar.tr("barDisconnectAll")
            font.weight: Font.DemiBold
            horizontalPadding: 10
            verticalPadding: 6
            fillColor: theme.red
            textColor: "white"
            pressedOpacity: 1
            onClicked: bar.model.disconnectAllClients("emergency_disconnect")
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: bar.tr("barDisconnectAllTooltip")
        }
        ChipButton {
            id: networkButton
            objectName: "networkButton"
            symbol: "arrow.clockwise"
            text: bar.tr("barNetwork")
            horizontalPadding: 10
            verticalPadding: 6
            fillColor: theme.faded(theme.primary, 0.06)
            textColor: theme.primary
            pressedOpacity: 1
            onClicked: bar.model.refreshNetworkInterfaces(false)

            // Spins for as long as a detection lasts, then comes to rest.
            NumberAnimation on symbolRotation {
                objectName: "networkSpin"
                running: bar.model.isDetectingIP
                from: 0
                to: 360
                duration: 800
                loops: Animation.Infinite
                onRunningChanged: {
                    if (!running)
                        networkButton.symbolRotation = 0
                }
            }
        }
        ChipButton {
            objectName: "openWebButton"
            visible: bar.running && bar.model.webAccessHttpsURL !== ""
            symbol: "arrow.up.right.square"
            text: bar.tr("barOpenWeb")
            font.weight: Font.DemiBold
            horizontalPadding: 12
            verticalPadding: 6
            fillColor: theme.blue
            textColor: "white"
            pressedOpacity: 1
            onClicked: bar.shell.openLink(bar.model.webAccessHttpsURL)
        }
    }
}
