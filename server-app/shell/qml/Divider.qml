import QtQuick

// A hairline between two areas; its length comes from the layout.
Rectangle {
    implicitWidth: 1
    implicitHeight: 1
    color: theme.faded(theme.primary, 0.15)

    Theme {
        id: theme
    }
}
