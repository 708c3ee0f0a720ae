import QtQuick

// Fades its content in once, when it appears: opacity follows isShown, which turns true with an
// ease-in-out animation lasting `duration` milliseconds.
Item {
    id: fade

    property bool isShown: false
    property int duration: Theme.fadeDuration

    opacity: isShown ? 1 : 0

    Behavior on opacity {
        NumberAnimation {
            duration: fade.duration
            easing.type: Easing.InOutQuad
        }
    }

    function appear() {
        // Later, so that the change goes through the Behavior.
        Qt.callLater(() => { fade.isShown = true }) // qmllint disable
    }
    // Every appearance fades in again.
    onVisibleChanged: visible ? appear() : (isShown = false)
    Component.onCompleted: if (visible) appear()
}
