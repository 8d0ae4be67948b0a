import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvant.Shell

// Whether and how the server keeps the machine awake: the master switch, the power source, mains and
// display switches and, with a battery, the battery policy and its threshold. Everything is the model's.
ColumnLayout {
    id: section

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage
    readonly property var battery: model.liveBatteryStatus
    readonly property string policy: model.batterySleepPolicy
    // What the power row shows: symbol, text key and colour name, from the last battery reading.
    readonly property var power: {
        if (!battery.isPresent)
            return {symbol: "bolt.fill", text: text("sleepNoBattery"), colour: theme.blue}
        if (battery.powerSource !== "acPower")
            return {symbol: "battery.75", text: text("sleepOnBattery").arg(battery.currentPercent), colour: theme.orange}
        return {symbol: "bolt.fill",
                text: text(battery.isCharging ? "sleepOnMainsCharging" : "sleepOnMains").arg(battery.currentPercent),
                colour: theme.green}
    }

    function text(key) {
        return section.shell.text(key, language)
    }

    Layout.fillWidth: true
    spacing: 8

    Theme {
        id: theme
    }

    // A battery policy: its radio mark, its text and what follows; a tap anywhere on it chooses it.
    component PolicyRow: T.AbstractButton {
        id: option
        property string policy
        default property alias trailing: row.data
        readonly property bool selected: section.policy === policy

        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        spacing: 6
        onClicked: section.model.batterySleepPolicy = policy

        contentItem: Row {
            id: row
            spacing: option.spacing

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: option.selected ? "largecircle.fill.circle" : "circle"
                color: option.selected ? theme.blue : theme.secondary
                size: 13
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: option.text
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: theme.primary
            }
        }
    }

    ToggleRow {
        objectName: "sleepManage"
        on: section.model.preventSleepWhileRunning
        title: section.text("sleepManage")
        subtitle: section.text("sleepManageCaption")
        onFlipped: (wanted) => section.model.preventSleepWhileRunning = wanted
    }

    ColumnLayout {
        objectName: "sleepDetails"
        visible: section.model.preventSleepWhileRunning
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 10

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: powerRow.implicitHeight + 10
            radius: 6
            color: theme.faded(theme.primary, 0.04)
            Row {
                id: powerRow
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: section.power.symbol
                    color: section.power.colour
                    size: 11
                }
                Text {
                    objectName: "powerSource"
                    readonly property color tint: section.power.colour
                    text: section.power.text
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: tint
                }
            }
        }

        ToggleRow {
            objectName: "sleepMains"
            Layout.leftMargin: 8
            on: section.model.preventSleepOnAC
            title: section.text("sleepMains")
            subtitle: section.text("sleepMainsCaption")
            titleSize: 12
            subtitleSize: 10
            labelSpacing: 1
            onFlipped: (wanted) => section.model.preventSleepOnAC = wanted
        }

        ToggleRow {
            objectName: "sleepDisplay"
            Layout.leftMargin: 8
            on: section.model.preventDisplaySleepWhileRunning
            title: section.text("sleepDisplay")
            subtitle: section.text("sleepDisplayCaption")
            titleSize: 12
            subtitleSize: 10
            labelSpacing: 1
            onFlipped: (wanted) => section.model.preventDisplaySleepWhileRunning = wanted
        }

        ColumnLayout {
            objectName: "batteryBlock"
            visible: section.battery.isPresent === true
            Layout.leftMargin: 8
            spacing: 6

            Text {
                text: section.text("sleepBatteryHeading")
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: theme.primary
            }

            PolicyRow {
                objectName: "policy_allowSleep"
                policy: "allowSleep"
                text: section.text("sleepAllow")
            }
            PolicyRow {
                objectName: "policy_threshold"
                policy: "threshold"
                text: section.text("sleepAboveThreshold")
                spacing: 8

                Row {
                    objectName: "thresholdStepper"
                    enabled: section.policy === "threshold"
                    opacity: enabled ? 1 : 0.4
                    spacing: 2
                    readonly property int value: section.model.batteryThresholdPercent

                    Text {
                        objectName: "thresholdText"
                        width: 38
                        horizontalAlignment: Text.AlignHCenter
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.value + "%"
                        textFormat: Text.PlainText
                        font.family: theme.monospace
                        font.pixelSize: 11
                        font.bold: true
                        color: theme.primary
                    }
                    // The stepper never leaves 5 to 95 by itself; a stored 100 steps down to 95.
                    ChipButton {
                        objectName: "thresholdDown"
                        text: "−"
                        enabled: parent.value > 5
                        fillColor: theme.faded(theme.primary, 0.08)
                        textColor: theme.primary
                        onClicked: section.model.batteryThresholdPercent = Math.max(5, Math.min(95, parent.value - 5))
                    }
                    ChipButton {
                        objectName: "thresholdUp"
                        text: "+"
                        enabled: parent.value < 95
                        fillColor: theme.faded(theme.primary, 0.08)
                        textColor: theme.primary
                        onClicked: section.model.batteryThresholdPercent = Math.min(95, parent.value + 5)
                    }
                }
            }
            PolicyRow {
                objectName: "policy_keepAwake"
                policy: "keepAwake"
                text: section.text("sleepKeepAwake")
            }
        }
    }
}

