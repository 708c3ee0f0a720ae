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
        return Qt.rgba(startColor.r + (endColor.r - startColor.r) * t,
                       startColor.g + (endColor.g - startColor.g) * t,
                       startColor.b + (endColor.b - startColor.b) * t, alpha)
    }

    // SVG path of a rounded rectangle inset by `inset`.
    function roundedRect(inset: real): string {
        const x0 = inset, y0 = inset
        const x1 = width - inset, y1 = height - inset
        const r = Math.max(0, Math.min(radius - inset, (x1 - x0) / 2, (y1 - y0) / 2))
        return `M ${x0 + r} ${y0} H ${x1 - r} A ${r} ${r} 0 0 1 ${x1} ${y0 + r} `
             + `V ${y1 - r} A ${r} ${r} 0 0 1 ${x1 - r} ${y1} H ${x0 + r} `
             + `A ${r} ${r} 0 0 1 ${x0} ${y1 - r} V ${y0 + r} A ${r} ${r} 0 0 1 ${x0 + r} ${y0} Z`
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
                  ? border.roundedRect(0) + " " + border.roundedRect(border.strokeWidth) : ""
        }
    }
}
