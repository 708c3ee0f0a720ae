// Qt5Compat ships no description of its private module on Debian 12: linted as unresolved.
// qmllint disable import
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
// qmllint enable import

// Text painted with the brand gradient, teal at the leading edge to purple at the trailing one.
Text {
    id: label

    color: Theme.brandTeal
    font: Theme.bodyFont
    layer.enabled: true
    layer.smooth: true
    layer.effect: Effects.LinearGradient {
        start: Qt.point(0, 0)
        end: Qt.point(width, 0)
        gradient: Theme.brandGradient
    }
}
