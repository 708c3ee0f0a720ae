import QtQuick

// The keyboard focus ring every control shares: a teal and a purple line just outside its
// target while the target has the active focus. Give it the control as parent or sibling.
Item {
    id: ring

    property Item target: parent
    property real radius: Theme.cornerRadius
    readonly property real gap: 3

    anchors.fill: target
    anchors.margins: -gap
    visible: target !== null && target.activeFocus
    z: 1000
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: ring.radius + ring.gap
        color: "transparent"
        border.width: 2
        border.color: Theme.brandTeal
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: ring.radius + ring.gap - 2
        color: "transparent"
        border.width: 1.5
        border.color: Theme.brandPurple
    }
}
