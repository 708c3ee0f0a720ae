import QtQuick

// The primary button: its text in capitals in the button font, inside a pulsing brand border.
// A tap target with no pressed or disabled look.
Tappable {
    id: button

    // Already localised by the caller; shown in capitals.
    property string text
    readonly property real contentScale: border.contentScale

    implicitWidth: label.implicitWidth + 2 * Theme.defaultPadding
    implicitHeight: Math.max(label.implicitHeight + 2 * Theme.defaultPadding, Theme.minimumTapSize)
    Accessible.name: text

    BrandBorder {
        id: border
        anchors.fill: parent
        shouldAnimate: true

        Text {
            id: label
            objectName: "appButtonLabel"
            anchors.centerIn: parent
            text: button.text.toLocaleUpperCase()
            font: Theme.buttonFont
            color: Theme.foreground
            Accessible.ignored: true
        }
    }
}
