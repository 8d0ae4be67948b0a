import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvant.Shell

// The web access tab: the switch for the built-in HTTPS server, the server address (automatic, a pinned
// interface or a typed one), the ports, and the browser links while the server runs.
ModernCard {
    id: page

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage
    readonly property bool custom: model.isCustomIP
    readonly property string pinned: model.pinnedInterfaceId
    readonly property color accent: custom ? theme.purple : theme.blue
    readonly property string menuLabel: {
        if (custom)
            return text("manualInput")
        let name = text("webLAN")
        const interfaces = model.availableInterfaces
        for (let i = 0; i < interfaces.length; ++i) {
            if (interfaces[i].id === model.selectedInterfaceId) {
                name = interfaces[i].displayName
                break
            }
        }
        return pinned === "" ? text("webAutoPrefix") + name + ")" : name
    }

    function text(key) {
        return page.shell.text(key, language)
    }
    function entryText(entry) {
        const line = entry.displayName + ": " + entry.ipAddress
        return entry.isPrimary ? line + " (" + text("webPrimary") + ")" : line
    }
    function entryChecked(entry) {
        if (custom)
            return false
        return entry.id === (pinned !== "" ? pinned : model.selectedInterfaceId)
    }

    Theme {
        id: theme
    }

    RowLayout {
        Layout.fillWidth: true
        CardHeader {
            icon: "globe"
            iconColor: theme.blue
            title: page.shell.text("headerTitleWebAccess", page.language)
            subtitle: page.shell.text("headerSubtitleWebAccess", page.language)
        }
        ToggleSwitch {
            objectName: "webAccessSwitch"
            on: page.model.webAccessEnabled
            onFlipped: (wanted) => page.model.setWebAccess(wanted)
        }
    }

    Divider {
        visible: page.model.webAccessEnabled
        Layout.fillWidth: true
        opacity: 0.6
    }

    ColumnLayout {
        objectName: "addressBlock"
        visible: page.model.webAccessEnabled
        Layout.fillWidth: true
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: page.text("webAddressHeading")
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            ChipButton {
                objectName: "detectButton"
                symbol: "arrow.clockwise"
                text: page.text("webDetect")
                textColor: theme.blue
                fillColor: "transparent"
                horizontalPadding: 0
                spacing: 5
                symbolRotation: detectSpin.angle
                onClicked: page.model.resetToAutoIP()

                // Turns while detection runs; it settles back to zero when detection ends.
                QtObject {
                    id: detectSpin
                    property real angle: 0
                    readonly property bool spinning: page.model.isDetectingIP
                    onSpinningChanged: spinning ? spin.restart() : settle.restart()
                    Component.onCompleted: if (spinning) spin.start()
                }
                NumberAnimation {
                    id: spin
                    target: detectSpin
                    property: "angle"
                    from: 0
                    to: 360
                    duration: 800
                    loops: Animation.Infinite
                }
                NumberAnimation {
                    id: settle
                    target: detectSpin
                    property: "angle"
                    to: 0
                    duration: 200
                    onStarted: spin.stop()
                }
            }
        }

        RowLayout {
            objectName: "editingRow"
            visible: page.model.isEditingCustomIP
            spacing: 8
            TextField {
                objectName: "addressField"
                Layout.preferredWidth: 220
                placeholderText: page.text("webAddressPlaceholder")
                text: page.model.customIPInput
                font.family: theme.monospace
                font.pixelSize: 12
                // The typed text takes effect through Apply only.
                onTextEdited: page.model.customIPInput = text
            }
            ActionButton {
                objectName: "applyAddress"
                prominent: true
                text: page.text("webApply")
                onClicked: page.model.applyCustomIP()
            }
            ActionButton {
                objectName: "autoAddress"
                text: page.shell.text("autoDetected", page.language)
                onClicked: page.model.resetToAutoIP()
            }
        }

        RowLayout {
            objectName: "displayRow"
            visible: !page.model.isEditingCustomIP
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                objectName: "addressBadge"
                readonly property color accent: page.accent
                implicitWidth: badgeRow.implicitWidth + 20
                implicitHeight: badgeRow.implicitHeight + 10
                radius: 6
                color: theme.faded(page.accent, 0.12)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: page.accent
                    }
                    Text {
                        objectName: "addressText"
                        text: page.model.selectedIP
                        textFormat: Text.PlainText
                        font.family: theme.monospace
                        font.pixelSize: 13
                        font.bold: true
                        color: theme.primary
                    }
                }
            }

            ChipButton {
                objectName: "interfaceMenuButton"
                visible: page.model.availableInterfaces.length > 0
                text: page.menuLabel
                font.weight: Font.Normal
                fillColor: theme.faded(theme.primary, 0.06)
                textColor: theme.primary
                onClicked: interfaceMenu.popup()

                Menu {
                    id: interfaceMenu
                    objectName: "interfaceMenu"

                    MenuItem {
                        objectName: "automaticEntry"
                        text: page.text("webAutoEntry")
                        checkable: true
                        checked: page.pinned === "" && !page.custom
                        onTriggered: page.model.resetToAutoIP()
                    }
                    MenuSeparator {
                    }
                    Instantiator {
                        model: page.model.availableInterfaces
                        delegate: MenuItem {
                            required property var modelData
                            required property int index
                            text: page.entryText(modelData)
                            checkable: true
                            checked: page.entryChecked(modelData)
                            onTriggered: page.model.selectInterface(index)
                        }
                        onObjectAdded: (index, entry) => interfaceMenu.insertItem(index + 2, entry)
                        onObjectRemoved: (index, entry) => interfaceMenu.removeItem(entry)
                    }
                }
            }

            ChipButton {
                objectName: "editAddress"
                symbol: "pencil"
                fillColor: "transparent"
                textColor: theme.secondary
                font.pixelSize: 11
                ToolTip.visible: hovered
                ToolTip.text: page.text("manualInput")
                onClicked: {
                    page.model.customIPInput = page.model.selectedIP
                    page.model.isEditingCustomIP = true
                }
            }

            ChipButton {
                objectName: "resetAddress"
                visible: page.custom
                text: page.text("webResetAuto")
                font.pixelSize: 10
                fillColor: "transparent"
                textColor: theme.secondary
                onClicked: page.model.resetToAutoIP()
            }

            Item {
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        objectName: "portsBlock"
        visible: page.model.webAccessEnabled
        Layout.fillWidth: true
        spacing: 8

        RowLayout {
            spacing: 14

            ColumnLayout {
                spacing: 4
                Text {
                    text: page.text("webControlPort")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: theme.secondary
                }
                Badge {
                    objectName: "controlPort"
                    text: String(page.shell.controlPort)
                    textColor: theme.primary
                    fillColor: theme.faded(theme.primary, 0.08)
                    monospaced: true
                    pixelSize: 12
                    horizontalPadding: 8
                    verticalPadding: 4
                    cornerRadius: 6

                    HoverHandler {
                        id: controlPortHover
                    }
                    ToolTip.visible: controlPortHover.hovered
                    ToolTip.text: page.text("webControlPortHelp")
                }
            }

            ColumnLayout {
                spacing: 4
                Text {
                    text: page.text("webHttpsPort")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: theme.secondary
                }
                TextField {
                    objectName: "httpsPortField"
                    Layout.preferredWidth: 80
                    placeholderText: String(page.shell.defaultHttpsPort)
                    text: page.model.httpsPortString
                    font.family: theme.monospace
                    font.pixelSize: 12
                    onTextEdited: page.model.httpsPortString = text
                }
            }

            ChipButton {
                objectName: "applyPorts"
                Layout.alignment: Qt.AlignBottom
                enabled: page.model.canApplyPorts
                symbol: "checkmark.circle"
                text: page.text("webApply")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                horizontalPadding: 10
                verticalPadding: 5
                textColor: "white"
                fillColor: enabled ? theme.blue : theme.faded("gray", 0.4)
                onClicked: page.model.applyWebPorts()
            }

            ChipButton {
                objectName: "resetPort"
                Layout.alignment: Qt.AlignBottom
                symbol: "arrow.counterclockwise"
                fillColor: "transparent"
                textColor: theme.secondary
                ToolTip.visible: hovered
                ToolTip.text: page.text("webResetPort")
                onClicked: {
                    page.model.httpsPortString = String(page.shell.defaultHttpsPort)
                    page.model.applyWebPorts()
                }
            }

            Item {
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            objectName: "links"
            visible: page.model.running
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8

            LinkRow {
                objectName: "httpsLink"
                model: page.model
                shell: page.shell
                protocolLabel: page.text("webHttpsLabel")
                protocolColor: theme.green
                url: page.model.webAccessHttpsURL
            }
            LinkRow {
                objectName: "internetLink"
                model: page.model
                shell: page.shell
                visible: page.model.allowConnectByID
                protocolLabel: page.text("webInternetLabel")
                protocolColor: theme.indigo
                url: page.shell.connectLink
            }
        }
    }
}
