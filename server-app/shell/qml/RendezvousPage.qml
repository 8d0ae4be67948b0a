import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvant.Shell

// The remote ID tab: connection through the relay nodes by device ID, the temporary password and its
// lock-out, the emergency disconnect, the internet links with the one-click link's QR code, the rotation
// policy and the unattended password.
ModernCard {
    id: page

    required property ServerAppModel model
    required property WindowContext shell
    required property RemoteAccessModel remoteAccess
    readonly property string language: model.currentLanguage
    readonly property bool allowed: model.allowConnectByID
    // Shown by the window: the QR panel's state survives tab changes.
    property bool showQR: false
    signal qrToggled()
    // The one-click link the QR panel shows, minted when the panel opens; a link is minted only when one is
    // handed out, never by a redraw.
    property string qrLink: ""

    function text(key) {
        return page.shell.text(key, language)
    }
    function mintQrLink() {
        qrLink = showQR ? page.remoteAccess.mintOneClickLink() : ""
    }

    onShowQRChanged: mintQrLink()
    Component.onCompleted: mintQrLink()

    Theme {
        id: theme
    }

    component Box: Rectangle {
        property real padding: 10
        property color tint: theme.primary
        property real tintOpacity: 0.04
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 2 * padding
        radius: 8
        color: theme.faded(tint, tintOpacity)
        RowLayout {
            id: inner
            anchors.fill: parent
            anchors.margins: parent.padding
        }
    }
    component Caption: Text {
        textFormat: Text.PlainText
        font.family: theme.monospace
        font.pixelSize: 10
        font.bold: true
        color: theme.secondary
    }

    RowLayout {
        Layout.fillWidth: true
        CardHeader {
            objectName: "rendezvousHeader"
            icon: "point.3.connected.trianglepath.dotted"
            iconColor: page.allowed ? theme.green : theme.secondary
            title: page.text("remoteTitle")
            subtitle: page.text(page.allowed ? "remoteActive" : "remoteInactive")
        }
        ToggleSwitch {
            objectName: "connectByIdSwitch"
            on: page.allowed
            tint: theme.green
            onFlipped: (wanted) => page.model.allowConnectByID = wanted
        }
    }

    Divider {
        Layout.fillWidth: true
        opacity: 0.6
    }

    Box {
        objectName: "disabledNotice"
        visible: !page.allowed
        padding: 14
        SymbolIcon {
            name: "slash.circle.fill"
            color: theme.secondary
            size: 28
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: page.text("remoteOffTitle")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.bold: true
                color: theme.primary
            }
            Text {
                Layout.fillWidth: true
                text: page.text("remoteOffText")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: theme.secondary
            }
        }
        ActionButton {
            objectName: "enableConnectById"
            prominent: true
            symbol: "power"
            text: page.text("remoteEnable")
            font.pixelSize: 12
            font.weight: Font.DemiBold
            spacing: 5
            onClicked: page.model.allowConnectByID = true
        }
    }

    ColumnLayout {
        objectName: "sections"
        visible: page.allowed
        Layout.fillWidth: true
        spacing: 14

        Box {
            tint: theme.green
            tintOpacity: 0.08
            SymbolIcon {
                name: "lock.shield.fill"
                color: theme.green
                size: 13
            }
            Text {
                Layout.fillWidth: true
                text: page.text("remoteEncryption")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: theme.secondary
            }
        }

        Box {
            objectName: "noRelayNotice"
            visible: !page.model.isRelayConfigured
            tint: theme.orange
            tintOpacity: 0.12
            SymbolIcon {
                name: "exclamationmark.triangle.fill"
                color: theme.orange
                size: 13
            }
            Text {
                objectName: "noRelayText"
                Layout.fillWidth: true
                text: page.text("remoteNoRelay")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: theme.primary
            }
        }

        Box {
            objectName: "lockoutBanner"
            visible: page.remoteAccess.isLockedOut
            tint: theme.red
            tintOpacity: 0.12
            SymbolIcon {
                name: "exclamationmark.triangle.fill"
                color: theme.red
                size: 13
            }
            Text {
                objectName: "lockoutBannerText"
                Layout.fillWidth: true
                text: page.text("remoteLockoutBanner").arg(page.remoteAccess.lockoutRemainingSeconds)
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                color: theme.red
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Caption {
                text: page.text("remoteDeviceIdCaption")
            }
            Box {
                padding: 12
                Text {
                    objectName: "deviceId"
                    text: page.shell.deviceId
                    textFormat: Text.PlainText
                    font.family: theme.monospace
                    font.pixelSize: 24
                    font.weight: Font.Black
                    color: theme.primary
                }
                Item {
                    Layout.fillWidth: true
                }
                ActionButton {
                    objectName: "copyDeviceId"
                    prominent: true
                    symbol: "doc.on.doc"
                    text: page.text("remoteCopyId")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    spacing: 5
                    onClicked: {
                        page.shell.copyText(page.shell.deviceId)
                        page.model.showToast(page.text("remoteIdCopied"))
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Caption {
                text: page.text("remotePasswordCaption")
            }
            Box {
                padding: 12
                Text {
                    objectName: "temporaryPassword"
                    text: page.remoteAccess.currentTemporaryPassword
                    textFormat: Text.PlainText
                    font.family: theme.monospace
                    font.pixelSize: 20
                    font.bold: true
                    color: theme.indigo
                }
                Item {
                    Layout.fillWidth: true
                }
                ActionButton {
                    objectName: "regeneratePassword"
                    symbol: "arrow.clockwise"
                    text: page.text("remoteRegenerate")
                    onClicked: {
                        page.remoteAccess.regenerateTemporaryPassword()
                        page.model.showToast(page.text("remoteRegenerated"))
                    }
                }
                ActionButton {
                    objectName: "copyTemporaryPassword"
                    symbol: "doc.on.doc"
                    text: page.text("remoteCopy")
                    onClicked: {
                        page.remoteAccess.copyTemporaryPassword()
                        page.model.showToast(page.text("remotePasswordCopied"))
                    }
                }
            }
            Rectangle {
                objectName: "lockoutRow"
                visible: page.remoteAccess.isLockedOut
                Layout.fillWidth: true
                implicitHeight: lockoutContent.implicitHeight + 12
                radius: 6
                color: theme.faded(theme.red, 0.12)
                RowLayout {
                    id: lockoutContent
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    anchors.topMargin: 6
                    anchors.bottomMargin: 6
                    spacing: 8
                    SymbolIcon {
                        name: "exclamationmark.shield.fill"
                        color: theme.red
                        size: 11
                    }
                    Text {
                        objectName: "lockoutRowText"
                        text: page.text("remoteLockoutRow").arg(page.remoteAccess.lockoutRemainingSeconds)
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: theme.red
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ActionButton {
                        objectName: "resetLockout"
                        prominent: true
                        text: page.text("remoteReset")
                        onClicked: {
                            page.remoteAccess.resetFailedAttempts()
                            page.model.showToast(page.text("remoteLockoutReset"))
                        }
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: emergency.implicitHeight + 20
                radius: 8
                color: theme.faded(theme.red, 0.05)
                ColumnLayout {
                    id: emergency
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 6
                    ChipButton {
                        objectName: "disconnectAll"
                        symbol: "xmark.octagon.fill"
                        text: page.text("remoteDisconnect")
                        font.bold: true
                        spacing: 6
                        horizontalPadding: 12
                        verticalPadding: 7
                        fillColor: theme.red
                        textColor: "white"
                        onClicked: page.model.disconnectAllClients("emergency_disconnect")
                    }
                    Text {
                        Layout.fillWidth: true
                        text: page.text("remoteDisconnectCaption")
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 10
                        color: theme.secondary
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "globe"
                    color: theme.blue
                    size: 10
                }
                Caption {
                    text: page.text("remoteLinkCaption")
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: linkBox.implicitHeight + 24
                radius: 8
                color: theme.faded(theme.primary, 0.04)
                ColumnLayout {
                    id: linkBox
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "connectLink"
                            Layout.fillWidth: true
                            text: page.shell.connectLink
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.family: theme.monospace
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: theme.blue
                        }
                        ActionButton {
                            objectName: "copyConnectLink"
                            prominent: true
                            symbol: "link"
                            text: page.text("remoteCopyLink")
                            font.weight: Font.DemiBold
                            onClicked: {
                                page.shell.copyText(page.shell.connectLink)
                                page.model.showToast(page.text("remoteLinkCopied"))
                            }
                        }
                        ActionButton {
                            objectName: "copyOneClickLink"
                            symbol: "lock.shield.fill"
                            text: page.text("remoteOneClick")
                            onClicked: {
                                page.shell.copyText(page.remoteAccess.mintOneClickLink())
                                page.model.showToast(page.text("remoteOneClickCopied"))
                            }
                        }
                        ActionButton {
                            objectName: "openConnectLink"
                            symbol: "safari"
                            text: page.text("remoteOpen")
                            onClicked: page.shell.openLink(page.shell.connectLink)
                        }
                    }
                    ChipButton {
                        objectName: "qrToggle"
                        symbol: page.showQR ? "chevron.down" : "qrcode"
                        text: page.text(page.showQR ? "remoteHideQr" : "remoteShowQr")
                        spacing: 6
                        horizontalPadding: 0
                        fillColor: "transparent"
                        textColor: theme.indigo
                        onClicked: page.qrToggled()
                    }
                    Rectangle {
                        objectName: "qrPanel"
                        visible: page.showQR
                        Layout.fillWidth: true
                        implicitHeight: qrRow.implicitHeight + 20
                        radius: 8
                        color: theme.faded(theme.primary, 0.03)
                        RowLayout {
                            id: qrRow
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 16
                            Rectangle {
                                visible: qrCode.moduleCount > 0
                                implicitWidth: 130
                                implicitHeight: 130
                                radius: 8
                                color: "white"
                                QrCode {
                                    id: qrCode
                                    objectName: "qrCode"
                                    anchors.fill: parent
                                    text: page.qrLink
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Text {
                                    text: page.text("remoteQrTitle")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: theme.primary
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: page.text("remoteQrText")
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: 11
                                    color: theme.secondary
                                }
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            ToggleRow {
                objectName: "rotateOnDisconnect"
                on: page.remoteAccess.rotateOnDisconnect
                title: page.text("remoteRotate")
                subtitle: page.text("remoteRotateCaption")
                titleSize: 12
                subtitleSize: 10
                onFlipped: (wanted) => page.remoteAccess.rotateOnDisconnect = wanted
            }
            Divider {
                Layout.fillWidth: true
                opacity: 0.4
            }
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: page.text("remoteUnattended")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: theme.primary
                    }
                    Text {
                        text: page.text("remoteUnattendedCaption")
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: theme.secondary
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                ActionButton {
                    objectName: "configureUnattended"
                    prominent: !page.remoteAccess.hasUnattendedPasswordSet
                    text: page.text(page.remoteAccess.hasUnattendedPasswordSet ? "remoteChange" : "remoteConfigure")
                    onClicked: unattendedDialog.open()
                }
                ChipButton {
                    objectName: "clearUnattended"
                    visible: page.remoteAccess.hasUnattendedPasswordSet
                    symbol: "trash"
                    fillColor: "transparent"
                    textColor: theme.red
                    onClicked: {
                        const failure = page.remoteAccess.clearUnattendedPassword()
                        page.model.showToast(failure !== "" ? failure : page.text("remoteUnattendedCleared"))
                    }
                }
            }
        }
    }

    UnattendedPasswordDialog {
        id: unattendedDialog
        objectName: "unattendedDialog"
        model: page.model
        shell: page.shell
        remoteAccess: page.remoteAccess
    }
}
