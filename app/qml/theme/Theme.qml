pragma Singleton
import QtQuick

// The brand: colours, the gradient made of them, fonts, layout metrics (in points, which are
// logical pixels here), the packaged logo and the icon lookup. Everything on screen takes its
// look from here; nothing here knows about the app's models.
QtObject {
    id: theme

    // Named colours, defined once. A purple and a teal that read well on black.
    readonly property color brandPurple: "#9b6bff"
    readonly property color brandTeal: "#2ee6c9"
    // The platform's standard red in the dark appearance.
    readonly property color errorRed: "#ff453a"
    readonly property color background: "#000000"
    readonly property color foreground: "#ffffff"
    readonly property color secondaryForeground: "#99ffffff"

    // Surfaces over the black background, darkest first: behind a sheet's content, a group of
    // rows (and the share sheet), a tile on them; the lines between rows, under a sheet's bar,
    // and the sheet's grabber.
    readonly property color sheetBackground: "#161618"
    readonly property color groupBackground: "#1c1c1e"
    readonly property color tileBackground: "#2c2c2e"
    readonly property color separator: "#38383a"
    readonly property color hairline: "#1fffffff"
    readonly property color grabber: "#5a5a5f"

    // Black over what a layer covers: a waiting screen or an alert, a sheet, the share sheet.
    readonly property real strongDimming: 0.9
    readonly property real sheetDimming: 0.6
    readonly property color shareDim: "#99000000"
    // The top bar's icons, and the area a file is dragged over.
    readonly property color iconTint: withAlpha(brandTeal, 0.7)
    readonly property color dropTint: withAlpha(brandTeal, 0.18)

    // Teal to purple, leading to trailing edge, evenly spaced.
    readonly property Gradient brandGradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: theme.brandTeal }
        GradientStop { position: 1; color: theme.brandPurple }
    }

    // The display face (Bungee has only a regular weight; bold is synthesised).
    readonly property string displayFamily: "Bungee"
    // The text face, standing in for the platform's system font.
    readonly property string textFamily: "Inter"

    readonly property font titleFont: Qt.font({ family: displayFamily, pixelSize: 34, bold: true })
    readonly property font buttonFont: Qt.font({ family: displayFamily, pixelSize: 19 })
    readonly property font headlineFont: Qt.font({ family: textFamily, pixelSize: 17, weight: Font.DemiBold })
    readonly property font bodyFont: Qt.font({ family: textFamily, pixelSize: 17 })
    readonly property font subheadlineFont: Qt.font({ family: textFamily, pixelSize: 15 })
    readonly property font captionFont: Qt.font({ family: textFamily, pixelSize: 12 })

    // Layout metrics.
    readonly property real cornerRadius: 12
    readonly property real avatarSize: 80
    readonly property real faceRowInset: 10
    readonly property real faceRowDrop: avatarSize / 3
    readonly property real iconSize: 40
    readonly property real smallPadding: 8
    readonly property real regularPadding: 10
    readonly property real largePadding: 20
    readonly property real iconPadding: 40
    readonly property real pagePadding: 60
    // What a phone uses when a layout asks for its default padding and stack spacing.
    readonly property real defaultPadding: 16
    readonly property real defaultSpacing: 8
    // Smallest comfortable tap target.
    readonly property real minimumTapSize: 44
    // The shell's top bar (back chevron, history and settings icons).
    readonly property real topBarHeight: 44
    readonly property real topBarIconSize: 26
    // An icon drawn on its own, and the close buttons.
    readonly property real smallIconSize: 24
    readonly property real closeIconSize: 22
    // The strip of the screen left above a sheet, and the sheet's title bar.
    readonly property real sheetTopGap: 44
    readonly property real sheetBarHeight: 56
    // An alert box, and a file's tile in the share sheet.
    readonly property real alertWidth: 358
    readonly property real shareTileSize: 56
    // Above and below a settings row's content.
    readonly property real rowPadding: 12

    // Durations, in milliseconds.
    readonly property int disclosureDuration: 200
    readonly property int modalFadeDuration: 250
    readonly property int sheetSlideDuration: 280
    readonly property int fadeDuration: 300
    readonly property int selectionDuration: 350
    readonly property int pulseDuration: 500
    readonly property int rowMoveDuration: 500
    readonly property int placeholderPulseDuration: 900
    readonly property int spinDuration: 1200
    readonly property int glowDuration: 2500
    readonly property int shimmerDuration: 5000

    // The packaged logo; main() stops the program when it is missing.
    readonly property url logo: "qrc:/logo/logo.svg"

    // System symbol names to the Phosphor icons that draw them.
    readonly property var iconFiles: ({
        "xmark": "x-light.svg",
        "xmark.bold": "x-bold.svg",
        "gear": "gear-light.svg",
        "folder": "folder-light.svg",
        "plus.circle.fill": "plus-circle-fill.svg",
        "arrow.up.circle": "arrow-circle-up-light.svg",
        "exclamationmark.square.fill": "warning-fill.svg",
        "checkmark.square.fill": "check-square-fill.svg",
        "questionmark.square.fill": "question-fill.svg"
    })

    // `base` with its alpha replaced.
    function withAlpha(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }

    // The colour `t` of the way from `from` to `to` (0 to 1), with the given alpha.
    function mixed(from: color, to: color, t: real, alpha: real): color {
        return Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                       from.b + (to.b - from.b) * t, alpha)
    }

    // SVG path of a rounded rectangle `inset` inside a box of `width` by `height` whose corners
    // have `radius`: two of them, one inset by a stroke's width, fill a ring between them.
    function roundedRectPath(width: real, height: real, radius: real, inset: real): string {
        const x0 = inset, y0 = inset
        const x1 = width - inset, y1 = height - inset
        const r = Math.max(0, Math.min(radius - inset, (x1 - x0) / 2, (y1 - y0) / 2))
        return `M ${x0 + r} ${y0} H ${x1 - r} A ${r} ${r} 0 0 1 ${x1} ${y0 + r} `
             + `V ${y1 - r} A ${r} ${r} 0 0 1 ${x1 - r} ${y1} H ${x0 + r} `
             + `A ${r} ${r} 0 0 1 ${x0} ${y1 - r} V ${y0 + r} A ${r} ${r} 0 0 1 ${x0 + r} ${y0} Z`
    }

    // The icon for a system symbol name; an empty URL (and a warning) for an unknown name.
    function icon(name: string): url {
        const file = iconFiles[name]
        if (file === undefined) {
            console.warn("Theme.icon: no icon for the symbol", name)
            return ""
        }
        return "qrc:/icons/" + file
    }
}
