import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Pellora.Theme

// Text in bold brand purple at 0.8 opacity with a teal glow that moves through the letters: a
// radial gradient (teal to clear between radius 50 and 250) shifted by `animationOffset` times
// 300 points from the centre, masked by the same text. Decorative: the loading screen names
// its texts itself.
Item {
    id: shimmer

    property string text
    property font font: Theme.titleFont
    // -1 (band far left) to 1 (far right).
    property real animationOffset: -1

    implicitWidth: base.implicitWidth
    implicitHeight: base.implicitHeight

    Text {
        id: base
        width: parent.width
        text: shimmer.text
        font.family: shimmer.font.family
        font.pixelSize: shimmer.font.pixelSize
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.brandPurple
        opacity: 0.8
        Accessible.ignored: true
    }

    Item {
        id: glowSource
        anchors.fill: base
        visible: false

        Effects.RadialGradient {
            width: 500
            height: 500
            x: (glowSource.width - width) / 2 + shimmer.animationOffset * 300
            y: (glowSource.height - height) / 2
            gradient: Gradient {
                GradientStop { position: 0.0; color: Theme.brandTeal }
                GradientStop { position: 0.2; color: Theme.brandTeal }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
    }

    Text {
        id: letters
        anchors.fill: base
        text: base.text
        font: base.font
        horizontalAlignment: base.horizontalAlignment
        wrapMode: base.wrapMode
        visible: false
    }

    Effects.OpacityMask {
        anchors.fill: base
        source: glowSource
        maskSource: letters
        Accessible.ignored: true
    }
}
