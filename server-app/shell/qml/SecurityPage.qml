import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvant.Shell

// The security tab: a new permanent password typed or generated, copied and saved; whether one is
// configured (a saved one is never shown: the model keeps only its verifier); the TLS identity's state and
// certificate fingerprint.
ModernCard {
    id: page

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage
    readonly property bool showing: model.isShowingPassword

    function text(key) {
        return page.shell.text(key, language)
    }

    Theme {
        id: theme
    }

    CardHeader {
        icon: "lock.shield"
        iconColor: theme.purple
        title: page.shell.text("headerTitleSecurity", page.language)
    }

    Divider {
        Layout.fillWidth: true
        opacity: 0.6
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            TextField {
                objectName: "passwordField"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                placeholderText: page.text("securityPlaceholder")
                echoMode: page.showing ? TextInput.Normal : TextInput.Password
                text: page.model.password
                onTextEdited: page.model.password = text
            }
            ChipButton {
                objectName: "eyeButton"
                symbol: page.showing ? "eye.slash" : "eye"
                fillColor: "transparent"
                textColor: theme.secondary
                onClicked: page.model.isShowingPassword = !page.showing
            }
            ChipButton {
                objectName: "generatePassword"
                symbol: "sparkles"
                text: page.text("securityGenerate")
                fillColor: theme.faded(theme.primary, 0.08)
                textColor: theme.primary
                verticalPadding: 5
                onClicked: page.model.generateSecurePassword()
            }
            ChipButton {
                objectName: "copyPassword"
                symbol: "doc.on.doc"
                text: page.text("securityCopy")
                enabled: page.model.password !== ""
                opacity: enabled ? 1 : 0.4
                fillColor: theme.faded(theme.primary, 0.08)
                textColor: theme.primary
                verticalPadding: 5
                onClicked: page.model.copyPasswordToClipboard()
            }
            ChipButton {
                objectName: "savePassword"
                symbol: "key.fill"
                text: page.text("securitySave")
                font.weight: Font.DemiBold
                fillColor: theme.purple
                textColor: "white"
                horizontalPadding: 10
                verticalPadding: 5
                onClicked: page.model.savePassword()
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Row {
                spacing: 5
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: page.model.passwordConfigured ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    color: page.model.passwordConfigured ? theme.green : theme.orange
                    size: 12
                }
                Text {
                    objectName: "passwordStatus"
                    text: page.text(page.model.passwordConfigured ? "securityConfigured" : "securityNotConfigured")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: page.model.passwordConfigured ? theme.green : theme.orange
                }
            }
            Text {
                visible: preview.visible
                text: page.text("securitySeparator")
                textFormat: Text.PlainText
                color: theme.secondary
            }
            // What is being typed, before it is saved; never a saved password.
            Text {
                id: preview
                objectName: "passwordPreview"
                visible: page.model.passwordConfigured && page.model.password !== ""
                text: page.showing ? page.model.password : "•".repeat(Math.min(page.model.password.length, 12))
                textFormat: Text.PlainText
                font.family: theme.monospace
                font.pixelSize: 11
                color: theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "tlsStatus"
                text: page.model.tlsKeyAccessStatus
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: theme.secondary
            }
        }

        ColumnLayout {
            objectName: "fingerprintBlock"
            visible: page.model.certificateFingerprint !== ""
            Layout.fillWidth: true
            spacing: 4

            Text {
                text: page.text("securityFingerprint")
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: theme.secondary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: fingerprintRow.implicitHeight + 16
                radius: 6
                color: theme.faded(theme.primary, 0.04)

                RowLayout {
                    id: fingerprintRow
                    anchors.fill: parent
                    anchors.margins: 8
                    Text {
                        objectName: "fingerprint"
                        Layout.fillWidth: true
                        text: page.model.certificateFingerprint
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: theme.monospace
                        font.pixelSize: 10
                        color: theme.primary
                    }
                    ChipButton {
                        objectName: "copyFingerprint"
                        symbol: "doc.on.doc"
                        fillColor: "transparent"
                        textColor: theme.primary
                        onClicked: {
                            page.shell.copyText(page.model.certificateFingerprint)
                            page.model.showToast(page.text("securityFingerprintCopied"))
                        }
                    }
                }
            }
        }
    }
}
