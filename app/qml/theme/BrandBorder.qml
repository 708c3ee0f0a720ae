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
    // Paint the content with the brand gradient (text and icons); turn off for content with
    // pictures of its own and use GradientText for its texts.
    property bool paintsContent: true
    default property alias content: holder.data
    readonly property real contentScale: holder.scale

    Item {
        id: holder
        anchors.fill: parent

        SequentialAnimation on scale {
            running: brandBorder.shouldAnimate && brandBorder.visible
            loops: Animation.Infinite
            onRunningChanged: if (!running) holder.scale = 1

            NumberAnimation {
                to: 1.04
                duration: Theme.pulseDuration
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                to: 1
                duration: Theme.pulseDuration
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
}
