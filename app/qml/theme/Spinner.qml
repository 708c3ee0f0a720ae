import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T

// The waiting spinner: an arc in the brand teal turning while `running`. Drawn as geometry, so
// it also shows offscreen; decorative unless the caller names it.
T.BusyIndicator {
    id: control

    implicitWidth: 48
    implicitHeight: 48
    padding: 6

    contentItem: Shape {
        readonly property color color: Theme.brandTeal

        visible: control.running
        Accessible.ignored: true

        ShapePath {
            strokeColor: Theme.brandTeal
            strokeWidth: 4
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: control.availableWidth / 2
                centerY: control.availableHeight / 2
                radiusX: control.availableWidth / 2 - 2
                radiusY: control.availableHeight / 2 - 2
                startAngle: -90
                sweepAngle: 270
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: Theme.spinDuration
            loops: Animation.Infinite
            running: control.running && control.visible
        }
    }
}
