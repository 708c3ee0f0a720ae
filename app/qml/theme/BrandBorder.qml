import QtQuick
import Qt5Compat.GraphicalEffects as Effects

// The bordered brand style: the content, painted with the brand gradient and taking the whole
// width, under a fading gradient border; with `shouldAnimate` the content breathes between
// scale 1 and 1.04 (half a second each way), the border stays put. Give it an implicit size:
// the content is laid out by its own anchors inside.
Item {
    id: brandBorder

    // Fixed at creation: whether the content pulses.
    property bool shouldAnimate: false
    // The pulse's phase: the content is scaled by 1.04 while it is true.
    property bool isPulsing: false
    // Paint the content with the brand gradient (text and icons); turn off for content with
    // pictures of its own and use GradientText for its texts.
    property bool paintsContent: true
    default property alias content: holder.data
    readonly property real contentScale: holder.scale

    Item {
        id: holder
        anchors.fill: parent
        scale: brandBorder.isPulsing ? 1.04 : 1.0

        Behavior on scale {
            NumberAnimation {
                duration: 500
                easing.type: Easing.InOutQuad
            }
        }

        layer.enabled: brandBorder.paintsContent
        layer.smooth: true
        layer.effect: Effects.LinearGradient {
            start: Qt.point(0, 0)
            end: Qt.point(width, 0)
            gradient: Theme.brandGradient
        }
    }

    FadingBorder {
        anchors.fill: parent
    }

    Timer {
        // Each tick flips the phase; the Behavior carries the scale there in the same half second.
        interval: 500
        repeat: true
        triggeredOnStart: true
        running: brandBorder.shouldAnimate && brandBorder.visible
        onTriggered: brandBorder.isPulsing = !brandBorder.isPulsing
        onRunningChanged: if (!running) brandBorder.isPulsing = false
    }
}
