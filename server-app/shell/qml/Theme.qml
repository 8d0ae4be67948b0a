import QtQuick

// The window's colours: the platform palette's roles and the standard colours, each in its light or dark form.
// Each component makes its own; they all follow an application palette change at once.
QtObject {
    readonly property SystemPalette system: SystemPalette {}
    readonly property bool dark: system.window.hslLightness < 0.5

    readonly property color window: system.window
    readonly property color controlBackground: system.base
    readonly property color primary: system.windowText
    readonly property color secondary: faded(primary, 0.55)
    readonly property color accent: system.highlight
    readonly property color onAccent: system.highlightedText

    readonly property color blue: dark ? "#0A84FF" : "#007AFF"
    readonly property color green: dark ? "#30D158" : "#34C759"
    readonly property color red: dark ? "#FF453A" : "#FF3B30"
    readonly property color orange: dark ? "#FF9F0A" : "#FF9500"
    readonly property color purple: dark ? "#BF5AF2" : "#AF52DE"
    // Fixed in both appearances.
    readonly property color indigo: Qt.rgba(0.35, 0.34, 0.84, 1)
    readonly property color teal: Qt.rgba(0.19, 0.69, 0.78, 1)

    readonly property string monospace: "monospace"

    function faded(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity)
    }
}
