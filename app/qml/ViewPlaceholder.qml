import QtQuick

// A stand-in for a top-level view: its name in the middle of the dark screen; a tap activates it.
Rectangle {
    id: placeholder

    property string label
    signal activated

    color: "#000000"

    Text {
        anchors.centerIn: parent
        text: placeholder.label
        color: "#ffffff"
        font.pixelSize: 34
        font.bold: true
    }

    TapHandler {
        onTapped: placeholder.activated()
    }
}
