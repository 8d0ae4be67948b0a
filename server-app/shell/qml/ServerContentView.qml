import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvant.Shell

// The settings window's root: the sidebar beside the selected tab's header and page, the telemetry strip
// and the control bar under them, and the model's toast floating over the bottom edge.
Rectangle {
    id: root
    objectName: "serverContentView"

    // The application model and what the pages need beside it, handed in by the window and down to the pages.
    required property ServerAppModel model
    required property RemoteAccessModel remoteAccess
    required property WindowContext shell
    required property KeyboardNavigationTracker keyboardNavigation
    // One of `tabs`; the sidebar's rows and the model's requests change it.
    property string selectedTab: "webAccess"
    // Whether the remote-ID page shows its link's QR code.
    property bool showInternetQR: false
    readonly property var tabs: ["webAccess", "displays", "rendezvous", "security", "system"]
    readonly property bool toastShown: model.toastMessage !== ""

    SystemPalette {
        id: colours
    }

    implicitWidth: 780
    implicitHeight: 640
    color: colours.window

    // The model asks for a tab by naming it; any other text is no request. Taken requests are cleared.
    function takeRequestedTab() {
        const tab = model.requestedTab
        if (tabs.indexOf(tab) < 0)
            return
        selectedTab = tab
        model.requestedTab = ""
    }

    Component.onCompleted: takeRequestedTab()

    Connections {
        target: root.model
        function onRequestedTabChanged() {
            root.takeRequestedTab()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                objectName: "sidebar"
                Layout.preferredWidth: 260
                Layout.minimumWidth: 260
                Layout.maximumWidth: 260
                Layout.fillHeight: true
                color: colours.window

                ServerSidebar {
                    model: root.model
                    shell: root.shell
                    keyboardNavigation: root.keyboardNavigation
                    anchors.fill: parent
                    selectedTab: root.selectedTab
                    onTabChosen: (tab) => root.selectedTab = tab
                }
            }

            Divider {
                Layout.fillHeight: true
            }

            Rectangle {
                objectName: "detail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Qt.rgba(colours.base.r, colours.base.g, colours.base.b, 0.4)

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    DetailHeader {
                        model: root.model
                        shell: root.shell
                        objectName: "detailHeader"
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        Layout.topMargin: 16
                        Layout.bottomMargin: 12
                        selectedTab: root.selectedTab
                    }

                    Divider {
                        Layout.fillWidth: true
                        opacity: 0.4
                    }

                    ScrollView {
                        id: scroller
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                        contentWidth: availableWidth

                        Pane {
                            id: page
                            objectName: "page"
                            width: scroller.availableWidth
                            padding: 20
                            bottomPadding: 20 + (root.toastShown ? 48 : 12)
                            background: null

                            StackLayout {
                                objectName: "pages"
                                width: parent.width
                                currentIndex: root.tabs.indexOf(root.selectedTab)

                                ColumnLayout {
                                    objectName: "webAccessCard"
                                    spacing: 16

                                    WebAccessPage {
                                        model: root.model
                                        shell: root.shell
                                    }
                                }
                                ColumnLayout {
                                    objectName: "settingsCard"
                                    spacing: 16

                                    DisplaysPage {
                                        model: root.model
                                        shell: root.shell
                                    }
                                }
                                ColumnLayout {
                                    objectName: "rendezvousCard"
                                    spacing: 16

                                    RendezvousPage {
                                        model: root.model
                                        shell: root.shell
                                        remoteAccess: root.remoteAccess
                                        showQR: root.showInternetQR
                                        onQrToggled: root.showInternetQR = !root.showInternetQR
                                    }
                                }
                                ColumnLayout {
                                    objectName: "securityCard"
                                    spacing: 16

                                    SecurityPage {
                                        model: root.model
                                        shell: root.shell
                                    }
                                }
                                ColumnLayout {
                                    objectName: "permissionsCard"
                                    spacing: 16

                                    PermissionsPage {
                                        model: root.model
                                        shell: root.shell
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Divider {
            Layout.fillWidth: true
        }

        Rectangle {
            objectName: "telemetryStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            Layout.minimumHeight: 26
            Layout.maximumHeight: 26
            color: Qt.rgba(colours.window.r, colours.window.g, colours.window.b, 0.5)

            TelemetryStrip {
                model: root.model
                shell: root.shell
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 3
                anchors.bottomMargin: 3
            }
        }

        Divider {
            Layout.fillWidth: true
        }

        Rectangle {
            objectName: "controlBar"
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 24
            color: colours.window

            ControlBar {
                id: bar
                model: root.model
                shell: root.shell
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                anchors.topMargin: 12
                anchors.bottomMargin: 12
            }
        }
    }

    // Kept after the model clears its message, so that the toast fades out with its text.
    Rectangle {
        id: toast
        objectName: "toast"
        property string message: ""
        readonly property bool shown: root.toastShown

        Connections {
            target: root.model
            function onToastMessageChanged() {
                if (root.model.toastMessage !== "")
                    toast.message = root.model.toastMessage
            }
        }

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: shown ? 16 : -height
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on anchors.bottomMargin {
            NumberAnimation {
                duration: 300
                easing.type: Easing.OutBack
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: 300
                easing.type: Easing.OutQuad
            }
        }

        implicitWidth: toastRow.implicitWidth + 32
        implicitHeight: toastRow.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(colours.window.r, colours.window.g, colours.window.b, 0.95)
        border.width: 1
        border.color: Qt.rgba(colours.windowText.r, colours.windowText.g, colours.windowText.b, 0.15)

        Row {
            id: toastRow
            anchors.centerIn: parent
            spacing: 8

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                color: "#34C759"
                size: 16
            }

            Text {
                objectName: "toastText"
                anchors.verticalCenter: parent.verticalCenter
                text: toast.message
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: colours.windowText
            }
        }
    }
}
