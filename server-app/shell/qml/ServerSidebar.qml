import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvant.Shell

// The sidebar: the product with its run state and the host address card, one row per tab, and a footer
// with the language menu (or, in the ru edition, the support button) and the version.
ColumnLayout {
    id: sidebar

    property string selectedTab
    signal tabChosen(string tab)

    required property ServerAppModel model
    required property WindowContext shell
    required property KeyboardNavigationTracker keyboardNavigation
    readonly property string language: model.currentLanguage
    readonly property bool running: model.running
    readonly property bool russian: language === "ru"

    function tr(key) {
        return sidebar.shell.text(key, language)
    }

    // Where the address comes from: typed by hand, or the chosen interface's kind ("Wi-Fi (wlan0)" gives
    // "Wi-Fi"); nothing when it matches no interface.
    function sourceTag() {
        if (model.isCustomIP)
            return tr("manualInput")
        const interfaces = model.availableInterfaces
        for (let i = 0; i < interfaces.length; ++i) {
            if (interfaces[i].id === model.selectedInterfaceId) {
                const name = interfaces[i].displayName
                const blank = name.indexOf(" ")
                return blank < 0 ? name : name.substring(0, blank)
            }
        }
        return ""
    }

    function copyAddress() {
        sidebar.shell.copyText(model.selectedIP)
        model.showToast(tr("sidebarAddressCopied").arg(model.selectedIP))
    }

    spacing: 0

    Theme {
        id: theme
    }

    // Header: brand row and address card.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            SymbolIcon {
                name: "orvant.tile"
                color: theme.blue
                secondColor: theme.purple
                size: 38

                SymbolIcon {
                    anchors.centerIn: parent
                    name: "server.rack"
                    color: "white"
                    size: 18
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                Text {
                    objectName: "productName"
                    Layout.fillWidth: true
                    text: sidebar.tr("appTitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: theme.primary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: sidebar.shell.versionLine
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 10
                    color: theme.faded(theme.secondary, 0.7)
                    elide: Text.ElideRight
                }
                RowLayout {
                    spacing: 4

                    Rectangle {
                        objectName: "stateDot"
                        implicitWidth: 7
                        implicitHeight: 7
                        radius: 3.5
                        color: sidebar.running ? theme.green : theme.secondary
                    }
                    Text {
                        objectName: "stateWord"
                        text: sidebar.tr(sidebar.running ? "sidebarRunning" : "statusStopped")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: sidebar.running ? theme.green : theme.secondary
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: addressCard.implicitHeight + 20
            radius: 8
            color: theme.faded(theme.primary, 0.04)
            border.width: 1
            border.color: theme.faded(theme.primary, 0.08)

            ColumnLayout {
                id: addressCard
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 14

                    Text {
                        text: sidebar.tr("hostIPLabel")
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 9
                        font.bold: true
                        color: theme.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ChipButton {
                        objectName: "copyAddress"
                        visible: sidebar.running && sidebar.model.selectedIP !== ""
                                 && sidebar.model.selectedIP !== "127.0.0.1"
                        symbol: "doc.on.doc"
                        font.pixelSize: 10
                        horizontalPadding: 0
                        verticalPadding: 0
                        fillColor: "transparent"
                        textColor: theme.blue
                        pressedOpacity: 1
                        onClicked: sidebar.copyAddress()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    Text {
                        objectName: "address"
                        text: sidebar.model.selectedIP
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 13
                        font.bold: true
                        color: theme.primary
                        elide: Text.ElideRight
                        Layout.maximumWidth: addressCard.width - sourceTagBadge.width - 6
                    }
                    Badge {
                        id: sourceTagBadge
                        objectName: "sourceTag"
                        readonly property string tag: sidebar.sourceTag()
                        visible: tag !== ""
                        text: tag
                        pixelSize: 9
                        weight: Font.DemiBold
                        horizontalPadding: 5
                        verticalPadding: 1.5
                        cornerRadius: 4
                        textColor: theme.blue
                        fillColor: theme.faded(theme.blue, 0.12)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        objectName: "httpsPort"
                        text: sidebar.tr("sidebarPortPrefix") + sidebar.model.webHttpsPort
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 10
                        color: theme.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "p2pOnline"
                        visible: sidebar.running
                        text: "P2P Online"
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.bold: true
                        color: theme.green
                    }
                }
            }
        }
    }

    Divider {
        Layout.fillWidth: true
        opacity: 0.5
    }

    ScrollView {
        id: tabScroller
        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        contentWidth: availableWidth

        ColumnLayout {
            width: tabScroller.availableWidth - 16
            x: 8
            spacing: 4

            Text {
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 2
                text: sidebar.tr("sidebarSectionHeading")
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 9
                font.bold: true
                color: theme.faded(theme.secondary, 0.8)
            }

            // Five fixed rows, so that a row keeps its focus while the model changes what it shows; the up and
            // down arrows move between them.
            SidebarRow {
                id: webAccessRow
                keyboardNavigation: sidebar.keyboardNavigation
                objectName: "row_webAccess"
                KeyNavigation.down: displaysRow
                tab: "webAccess"
                symbol: "globe"
                iconColor: theme.blue
                title: sidebar.tr("sidebarTabWebAccess")
                subtitle: "HTTPS, QR, WebRTC"
                badge: "Web"
                isSelected: sidebar.selectedTab === tab
                onClicked: sidebar.tabChosen(tab)
            }
            SidebarRow {
                id: displaysRow
                keyboardNavigation: sidebar.keyboardNavigation
                objectName: "row_displays"
                KeyNavigation.up: webAccessRow
                KeyNavigation.down: rendezvousRow
                tab: "displays"
                symbol: "display.2"
                iconColor: theme.indigo
                title: sidebar.tr("sidebarTabDisplays")
                subtitle: "X11 capture, 60 FPS"
                badge: "60 FPS"
                isSelected: sidebar.selectedTab === tab
                onClicked: sidebar.tabChosen(tab)
            }
            SidebarRow {
                readonly property bool byID: sidebar.model.allowConnectByID
                id: rendezvousRow
                keyboardNavigation: sidebar.keyboardNavigation
                objectName: "row_rendezvous"
                KeyNavigation.up: displaysRow
                KeyNavigation.down: securityRow
                tab: "rendezvous"
                symbol: "point.3.connected.trianglepath.dotted"
                iconColor: byID ? theme.green : theme.secondary
                title: sidebar.tr("sidebarTabRendezvous")
                subtitle: byID ? sidebar.shell.deviceId : sidebar.tr("sidebarRendezvousDisabled")
                // The encryption claim only while the relayed sessions are really end-to-end encrypted.
                badge: !byID ? sidebar.tr("sidebarRendezvousOff") : sidebar.model.e2eeActive ? "E2EE" : undefined
                isSelected: sidebar.selectedTab === tab
                onClicked: sidebar.tabChosen(tab)
            }
            SidebarRow {
                id: securityRow
                keyboardNavigation: sidebar.keyboardNavigation
                objectName: "row_security"
                KeyNavigation.up: rendezvousRow
                KeyNavigation.down: systemRow
                tab: "security"
                symbol: "lock.shield"
                iconColor: theme.purple
                title: sidebar.tr("sidebarTabSecurity")
                subtitle: sidebar.tr("sidebarSecuritySubtitle")
                badge: sidebar.model.passwordConfigured ? "TLS 1.3" : sidebar.tr("sidebarPasswordMissing")
                isSelected: sidebar.selectedTab === tab
                onClicked: sidebar.tabChosen(tab)
            }
            SidebarRow {
                id: systemRow
                keyboardNavigation: sidebar.keyboardNavigation
                objectName: "row_system"
                KeyNavigation.up: securityRow
                tab: "system"
                symbol: "gearshape.2"
                iconColor: theme.orange
                title: sidebar.tr("sidebarTabSystem")
                subtitle: sidebar.tr("sidebarSystemSubtitle")
                badge: sidebar.model.accessibilityGranted && sidebar.model.screenRecordingGranted
                       ? "✓ OK" : sidebar.tr("sidebarAccessMissing")
                isSelected: sidebar.selectedTab === tab
                onClicked: sidebar.tabChosen(tab)
            }
        }
    }

    Divider {
        Layout.fillWidth: true
        opacity: 0.5
    }

    // Footer.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 12
        spacing: 6

        RowLayout {
            Layout.fillWidth: true

            ChipButton {
                id: languageButton
                objectName: "languageButton"
                visible: sidebar.shell.languagePickerVisible
                symbol: "globe"
                text: sidebar.shell.languageName(sidebar.language)
                horizontalPadding: 8
                verticalPadding: 4
                fillColor: theme.faded(theme.primary, 0.06)
                textColor: theme.primary
                pressedOpacity: 1
                onClicked: languageMenu.open()

                // The languages the edition offers, the current one checked; drawn by us, above the button.
                T.Popup {
                    id: languageMenu
                    objectName: "languageMenu"
                    y: -implicitHeight - 4
                    padding: 4
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding

                    background: Rectangle {
                        radius: 6
                        color: theme.window
                        border.width: 1
                        border.color: theme.faded(theme.primary, 0.15)
                    }
                    contentItem: Column {
                        Repeater {
                            model: sidebar.shell.languages

                            T.AbstractButton {
                                id: entry
                                required property var modelData
                                checked: sidebar.language === modelData.code
                                objectName: "language_" + modelData.code
                                width: Math.max(implicitWidth, 150)
                                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                                padding: 6
                                hoverEnabled: true
                                onClicked: {
                                    sidebar.model.currentLanguage = modelData.code
                                    languageMenu.close()
                                }

                                background: Rectangle {
                                    radius: 4
                                    color: entry.hovered ? theme.accent : "transparent"
                                }
                                contentItem: RowLayout {
                                    spacing: 8

                                    Text {
                                        Layout.fillWidth: true
                                        text: entry.modelData.name
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: entry.hovered ? theme.onAccent : theme.primary
                                    }
                                    SymbolIcon {
                                        opacity: entry.checked ? 1 : 0
                                        name: "checkmark"
                                        color: entry.hovered ? theme.onAccent : theme.primary
                                        size: 11
                                    }
                                }
                            }
                        }
                    }
                }
            }
            ChipButton {
                objectName: "supportButton"
                visible: !sidebar.shell.languagePickerVisible
                symbol: "envelope.fill"
                text: sidebar.tr("sidebarSupport")
                spacing: 5
                font.weight: Font.DemiBold
                horizontalPadding: 8
                verticalPadding: 4
                fillColor: theme.faded(theme.blue, 0.12)
                textColor: theme.primary
                symbolColor: theme.blue
                pressedOpacity: 0.85
                onClicked: sidebar.shell.openLink(sidebar.shell.supportURL)
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                text: "Intel"
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 9
                color: theme.faded(theme.secondary, 0.55)
            }
        }
        Text {
            Layout.fillWidth: true
            text: sidebar.shell.versionLine
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 10
            color: theme.faded(theme.secondary, 0.65)
        }
    }
}
