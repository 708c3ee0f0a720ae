import QtQuick

// The primary button: its text in capitals in the button font, inside a pulsing brand border.
// A tap target with no pressed or disabled look; keyboard: Tab to it, Enter or Space to press.
BrandBorder {
    id: button

    // Already localised by the caller; shown in capitals.
    property string text
    signal tapped

    shouldAnimate: true
    implicitWidth: label.implicitWidth + 2 * Theme.defaultPadding
    implicitHeight: Math.max(label.implicitHeight + 2 * Theme.defaultPadding, Theme.minimumTapSize)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: button.tapped()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            button.tapped()
        }
    }

    Text {
        id: label
        objectName: "appButtonLabel"
        anchors.centerIn: parent
        text: button.text.toLocaleUpperCase()
        font: Theme.buttonFont
        color: Theme.foreground
        Accessible.ignored: true
    }

    TapHandler {
        onTapped: button.tapped()
    }
}
