import QtQuick
import QtQuick.Controls.impl

// An icon of the theme by its system symbol name, tinted in software so that it draws on every
// backend. Decorative: the control around it carries the accessible name.
IconImage {
    id: icon

    property string symbol

    source: Theme.icon(symbol)
    sourceSize.width: width
    sourceSize.height: height
    fillMode: Image.PreserveAspectFit
    color: Theme.foreground
    width: 24
    height: 24
    Accessible.ignored: true
}
