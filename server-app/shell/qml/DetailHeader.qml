import QtQuick
import QtQuick.Layouts
import Orvant.Shell

// Above the selected tab's page: its title with a "LIVE" badge while the server runs, a one-line
// description, and on the web access tab while running a button that copies the HTTPS link.
RowLayout {
    id: header

    property string selectedTab

    required property ServerAppModel model
    required property WindowContext shell
    readonly property string language: model.currentLanguage
    readonly property var titleKeys: ({
        webAccess: "headerTitleWebAccess", displays: "sidebarTabDisplays", rendezvous: "sidebarTabRendezvous",
        security: "headerTitleSecurity", system: "headerTitleSystem"
    })
    readonly property var subtitleKeys: ({
        webAccess: "headerSubtitleWebAccess", rendezvous: "headerSubtitleRendezvous",
        security: "headerSubtitleSecurity", system: "headerSubtitleSystem"
    })

    function subtitle() {
        if (selectedTab === "displays")
            return "X11 capture • Virtual Display • x264"
        // The relay's encryption is claimed only while it is really in force.
        if (selectedTab === "rendezvous" && !model.e2eeActive)
            return header.shell.text("headerSubtitleRendezvousPlain", language)
        return header.shell.text(subtitleKeys[selectedTab], language)
    }

    Theme {
        id: theme
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "headerTitle"
                // Its whole width while there is room; cut at its end when there is not.
                Layout.minimumWidth: 0
                elide: Text.ElideRight
                text: header.shell.text(header.titleKeys[header.selectedTab], header.language)
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.bold: true
                color: theme.primary
            }
            Badge {
                objectName: "liveBadge"
                visible: header.model.running
                text: "LIVE"
                monospaced: true
                pixelSize: 9
                horizontalPadding: 6
                verticalPadding: 2
                textColor: theme.green
                fillColor: theme.faded(theme.green, 0.14)
            }
        }
        Text {
            objectName: "headerSubtitle"
            Layout.fillWidth: true
            text: header.subtitle()
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: theme.secondary
            elide: Text.ElideRight
        }
    }

    ChipButton {
        objectName: "headerCopyLink"
        visible: header.selectedTab === "webAccess" && header.model.running && header.model.webAccessHttpsURL !== ""
        symbol: "link"
        text: header.shell.text("copyLink", header.language)
        horizontalPadding: 10
        verticalPadding: 5
        fillColor: theme.faded(theme.primary, 0.06)
        textColor: theme.primary
        pressedOpacity: 1
        onClicked: {
            header.shell.copyText(header.model.webAccessHttpsURL)
            header.model.showToast(header.shell.text("headerLinkCopied", header.language))
        }
    }
}
