import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvant.Shell

// The one-line strip over the control bar: whether the server runs and viewers watch, and while it runs
// the frame rate, bitrate, data sent, the encoder and, only while it is really in force, end-to-end
// encryption.
RowLayout {
    id: strip

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage
    readonly property bool running: model.running
    readonly property int clients: model.connectedClientsCount
    readonly property bool live: running && clients >= 1

    function tr(key) {
        return strip.shell.text(key, language)
    }

    spacing: 8

    Theme {
        id: theme
    }

    component Chip: RowLayout {
        id: chip
        property string symbol
        property color symbolColor
        property string value
        property color valueColor: theme.primary
        property int valueWeight: Font.Medium
        property string tooltip

        spacing: 4

        SymbolIcon {
            name: chip.symbol
            color: chip.symbolColor
            size: 10
        }
        Text {
            objectName: "chipValue"
            text: chip.value
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 11
            font.weight: chip.valueWeight
            color: chip.valueColor
        }
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: chip.tooltip
        ToolTip.delay: 500
    }

    RowLayout {
        spacing: 6

        Rectangle {
            objectName: "statusDot"
            implicitWidth: 7
            implicitHeight: 7
            radius: 3.5
            color: !strip.running ? theme.secondary : strip.live ? theme.green : theme.blue

            // The glow while viewers are connected.
            Rectangle {
                visible: strip.live
                anchors.centerIn: parent
                width: 13
                height: 13
                radius: 6.5
                z: -1
                color: theme.faded(theme.green, 0.3)
            }
        }
        Text {
            objectName: "statusText"
            text: !strip.running ? strip.tr("statusStopped")
                  : strip.live ? strip.shell.liveClients(strip.language, strip.clients) : strip.tr("stripWaiting")
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: !strip.running ? theme.secondary : strip.live ? theme.green : theme.primary
        }
    }

    Rectangle {
        visible: strip.running
        implicitWidth: 1
        implicitHeight: 12
        color: theme.faded(theme.primary, 0.15)
        opacity: 0.4
    }
    Chip {
        objectName: "fpsChip"
        visible: strip.running
        symbol: "speedometer"
        symbolColor: theme.blue
        value: strip.shell.frameRateText(strip.clients, strip.model.liveFps)
        tooltip: strip.tr("stripFpsTooltip")
    }
    Chip {
        objectName: "bitrateChip"
        visible: strip.running
        symbol: "arrow.up.right"
        symbolColor: theme.teal
        value: strip.shell.bitrateText(strip.language, strip.clients, strip.model.liveBitrateMbps)
        tooltip: strip.tr("stripBitrateTooltip")
    }
    Chip {
        objectName: "sentChip"
        visible: strip.running
        symbol: "arrow.triangle.2.circlepath"
        symbolColor: theme.purple
        value: strip.shell.dataSentText(strip.language, strip.model.totalSentMB)
        tooltip: strip.tr("stripSentTooltip")
    }
    Chip {
        objectName: "encoderChip"
        visible: strip.running
        symbol: "cpu"
        symbolColor: theme.orange
        value: "H.264 HW"
        tooltip: strip.tr("stripEncoderTooltip")
    }
    Chip {
        objectName: "encryptionChip"
        visible: strip.live && strip.model.e2eeActive
        symbol: "lock.shield.fill"
        symbolColor: theme.green
        value: "E2EE"
        valueColor: theme.green
        valueWeight: Font.Bold
        tooltip: strip.tr("stripEncryptionTooltip")
    }

    Item {
        Layout.fillWidth: true
    }

    Text {
        objectName: "frameworkLabel"
        // The first to give up width in a narrow window.
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        Layout.minimumWidth: 0
        horizontalAlignment: Text.AlignRight
        text: "X11 capture • x264"
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: theme.faded(theme.secondary, 0.65)
        elide: Text.ElideRight
    }
}
