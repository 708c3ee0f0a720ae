import QtQuick
import Pellora.Theme

// Covers its content with a dark layer and an overlay while `active`. The dark layer swallows
// every tap, wheel and hover; the content underneath is still drawn (through a live snapshot)
// but is itself invisible while covered, so neither the keyboard nor the screen reader can
// reach it.
Item {
    id: modal

    property bool active: false
    // What lies on the dark layer while active (hidden, not destroyed, while inactive).
    default property alias content: covered.data
    property alias overlay: overlayHolder.data
    // How dark the layer is.
    property real dimming: Theme.strongDimming
    // Whether the overlay takes the keyboard when it comes up (and hands it back to the content
    // when it goes). Off for a layer whose overlay is drawn elsewhere.
    property bool takesFocus: true
    // Milliseconds the layer takes to come and go.
    property int fadeDuration: Theme.modalFadeDuration
    readonly property Item overlayItem: overlayHolder.children.length > 0 ? overlayHolder.children[0] : null

    FocusScope {
        id: covered
        anchors.fill: parent
        visible: !modal.active
        focus: true
    }

    // Only a layer on screen moves the keyboard: one inside covered content stays out of it.
    onActiveChanged: {
        if (!modal.takesFocus || !modal.visible)
            return
        if (modal.active)
            overlayHolder.forceActiveFocus()
        else if (overlayHolder.activeFocus)
            covered.forceActiveFocus()
    }

    ShaderEffectSource {
        anchors.fill: covered
        sourceItem: modal.active ? covered : null
        visible: modal.active
        live: true
        Accessible.ignored: true
    }

    Item {
        id: cover
        anchors.fill: parent
        // Takes input only while active: a box fading out can no longer be answered.
        enabled: modal.active
        visible: modal.active || opacity > 0
        opacity: modal.active ? 1 : 0

        Behavior on opacity {
            NumberAnimation {
                duration: modal.fadeDuration
                easing.type: Easing.InOutQuad
            }
        }

        Rectangle {
            objectName: "darkLayer"
            anchors.fill: parent
            color: Theme.withAlpha(Theme.background, modal.dimming)
            Accessible.ignored: true

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
                onWheel: wheel => { wheel.accepted = true }
            }
        }

        FocusScope {
            id: overlayHolder
            anchors.fill: parent
            focus: true
        }
    }
}
