import QtQuick
import QtQuick.Layouts
import Orvant.Shell

// One link a browser user needs: a coloured label naming its kind, the link on one line, and buttons that
// copy it (with a toast naming the label) and open it in the default browser.
Rectangle {
    id: row

    property string protocolLabel
    property color protocolColor
    property string url

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage

    Layout.fillWidth: true
    implicitWidth: content.implicitWidth + 20
    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: theme.faded(theme.primary, 0.04)
    border.width: 1
    border.color: theme.faded(theme.primary, 0.06)

    Theme {
        id: theme
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Badge {
            objectName: "linkLabel"
            text: row.protocolLabel
            textColor: row.protocolColor
            fillColor: theme.faded(row.protocolColor, 0.15)
            monospaced: true
            pixelSize: 10
            horizontalPadding: 6
            verticalPadding: 3
            cornerRadius: 5
        }
        Text {
            objectName: "linkURL"
            Layout.fillWidth: true
            text: row.url
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: theme.primary
            elide: Text.ElideRight
        }
        ChipButton {
            objectName: "linkCopy"
            symbol: "doc.on.doc"
            text: row.shell.text("copyLink", row.language)
            fillColor: theme.faded(theme.primary, 0.08)
            textColor: theme.primary
            pressedOpacity: 1
            onClicked: {
                row.shell.copyText(row.url)
                row.model.showToast(row.shell.text("linkCopied", row.language).arg(row.protocolLabel))
            }
        }
        ChipButton {
            objectName: "linkOpen"
            symbol: "arrow.up.right.square"
            text: row.shell.text("openInBrowser", row.language)
            fillColor: theme.faded(theme.primary, 0.08)
            textColor: theme.primary
            pressedOpacity: 1
            onClicked: row.shell.openLink(row.url)
        }
    }
}
