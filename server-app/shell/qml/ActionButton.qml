import QtQuick

// The window's small action button: filled with the accent colour when prominent, a faint grey chip otherwise.
ChipButton {
    property bool prominent: false

    horizontalPadding: 8
    verticalPadding: 3
    cornerRadius: 5
    fillColor: prominent ? theme.accent : theme.faded(theme.primary, 0.08)
    textColor: prominent ? "white" : theme.primary

    Theme {
        id: theme
    }
}
