import QtQuick

// Covers its content with a dark layer and an overlay while `active`. The dark layer swallows
// every tap, wheel and hover; the content underneath is still drawn (through a live snapshot)
// but is itself invisible while covered, so neither the keyboard nor the screen reader can
// reach it.
Item {
    id: modal

    default property alias content: covered.data
    property bool active: false
    // What lies on the dark layer while active.
    property Component overlay
    // How dark the layer is.
    property real dimming: 0.9
    // Seconds the layer takes to come and go.
    property real fadeDuration: 0.25
    readonly property alias overlayItem: overlayLoader.item

    Item {
        id: covered
        anchors.fill: parent
        visible: !modal.active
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
                duration: modal.fadeDuration * 1000
                easing.type: Easing.InOutQuad
            }
        }

        Rectangle {
            objectName: "darkLayer"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, modal.dimming)
            Accessible.ignored: true

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
                onWheel: wheel => { wheel.accepted = true }
            }
        }

        Loader {
            id: overlayLoader
            anchors.fill: parent
            active: cover.visible
            sourceComponent: modal.overlay
            focus: true
        }
    }
}
