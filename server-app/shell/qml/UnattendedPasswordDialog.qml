import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvant.Shell

// Asks once for a new unattended password and hands it to the password manager, which stores only its
// digest. Blank input (spaces and line ends count as nothing) stores nothing and shows nothing; the typed
// text leaves the field as soon as the dialog is answered.
Dialog {
    id: dialog

    required property ServerAppModel model
    required property WindowContext shell
    required property RemoteAccessModel remoteAccess
    readonly property string language: model.currentLanguage

    function text(key) {
        return dialog.shell.text(key, language)
    }
    function finish() {
        field.text = ""
        close()
    }
    function save() {
        const outcome = dialog.remoteAccess.setUnattendedPassword(field.text)
        finish()
        if (outcome === "saved")
            dialog.model.showToast(text("dialogSaved"))
        else if (outcome !== "")
            dialog.model.showToast(outcome)
    }

    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    title: text("dialogTitle")
    closePolicy: Popup.CloseOnEscape
    onRejected: field.text = ""

    ColumnLayout {
        spacing: 10
        Label {
            Layout.maximumWidth: 320
            text: dialog.text("dialogMessage")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        TextField {
            id: field
            objectName: "unattendedPasswordField"
            Layout.preferredWidth: 220
            Layout.preferredHeight: 24
            echoMode: TextInput.Password
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "unattendedSave"
            text: dialog.text("dialogSave")
            onClicked: dialog.save()
        }
        Button {
            objectName: "unattendedCancel"
            text: dialog.text("dialogCancel")
            onClicked: dialog.finish()
        }
    }
}
