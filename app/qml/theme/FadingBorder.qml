import QtQuick
import QtQuick.Shapes

// A rounded-rectangle stroke coloured from `startColor` (leading) to `endColor` (trailing) and
// faded out towards both ends (clear, white, clear), so it is solid only in the middle. Drawn as
// a filled ring, which needs no shader and so also draws offscreen.
Shape {
    id: border

    property color startColor: Theme.brandTeal
    property color endColor: Theme.brandPurple
    property real radius: Theme.cornerRadius
    property real strokeWidth: 2

    function mixed(t: real, alpha: real): color {
        return Theme.mixed(startColor, endColor, t, alpha)
    }

    Accessible.ignored: true
    // Multisampling smooths the corners of the geometry renderer.
    layer.enabled: width > 0 && height > 0
    layer.samples: 4

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillRule: ShapePath.OddEvenFill
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: border.width
            y2: 0
            GradientStop { position: 0; color: border.mixed(0, 0) }
            GradientStop { position: 0.25; color: border.mixed(0.25, 0.5) }
            GradientStop { position: 0.5; color: border.mixed(0.5, 1) }
            GradientStop { position: 0.75; color: border.mixed(0.75, 0.5) }
            GradientStop { position: 1; color: border.mixed(1, 0) }
        }
        PathSvg {
            path: border.width > 0 && border.height > 0
                  ? Theme.roundedRectPath(border.width, border.height, border.radius, 0) + " "
                    + Theme.roundedRectPath(border.width, border.height, border.radius, border.strokeWidth)
                  : ""
        }
    }
}
