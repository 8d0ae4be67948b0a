import QtQuick
import Orvant.Shell

// One of the window's symbols (see SymbolPainter.cpp for the names), `size` wide and high, in `color`.
SymbolPainter {
    property real size: 13

    implicitWidth: size
    implicitHeight: size
    width: implicitWidth
    height: implicitHeight
}
