import QtQuick

// A plain text tap target (the alert's buttons, links): the text with `padding` on every side,
// no pressed look. Keyboard: Tab to it, Enter or Space to press.
Item {
    id: button

    property string text
    property font font: Theme.headlineFont
    property color color: Theme.foreground
    property real padding: Theme.smallPadding
    signal tapped

    implicitWidth: Math.max(label.implicitWidth + 2 * padding, Theme.minimumTapSize)
    implicitHeight: Math.max(label.implicitHeight + 2 * padding, Theme.minimumTapSize)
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
        anchors.centerIn: parent
        text: button.text
        font: button.font
        color: button.color
        Accessible.ignored: true
    }

    TapHandler {
        onTapped: button.tapped()
    }

    FocusRing {
        radius: Theme.smallPadding
    }
}
