pragma ComponentBehavior: Bound
// Qt5Compat ships no description of its private module on Debian 12: linted as unresolved.
// qmllint disable import
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
// qmllint enable import

// An icon of the theme by its system symbol name, tinted with `color`. Decorative: the control
// around it carries the accessible name.
Image {
    id: icon

    property string symbol
    property color color: Theme.foreground

    source: Theme.icon(symbol)
    sourceSize.width: width
    sourceSize.height: height
    fillMode: Image.PreserveAspectFit
    width: Theme.smallIconSize
    height: Theme.smallIconSize
    Accessible.ignored: true
    layer.enabled: true
    layer.effect: Effects.ColorOverlay {
        color: icon.color
    }
}
