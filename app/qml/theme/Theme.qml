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
    // Behind a sheet's content.
    readonly property color sheetBackground: "#161618"
    readonly property color foreground: "#ffffff"
    readonly property color secondaryForeground: "#99ffffff"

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
