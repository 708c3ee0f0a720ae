pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects as Effects

// Its content cut to a rounded rectangle of its own size; a radius of half the width cuts a
// circle. Through a shader: offscreen it draws nothing.
Item {
    id: rounded

    property real radius: Theme.cornerRadius

    layer.enabled: true
    layer.effect: Effects.OpacityMask {
        maskSource: Rectangle {
            width: rounded.width
            height: rounded.height
            radius: rounded.radius
        }
    }
}
