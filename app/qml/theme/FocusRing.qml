import QtQuick

// The keyboard focus ring every control shares: a teal and a purple line just outside its
// target while `focusOwner` (the target unless told) has the active focus. The control that takes
// the focus may draw its ring around a part of itself (a face's circle inside its glow's room).
// Give it the control, or that part, as parent or sibling.
Item {
    id: ring

    property Item target: parent
    property Item focusOwner: target
    property real radius: Theme.cornerRadius
    readonly property real gap: 3

    anchors.fill: target
    anchors.margins: -gap
    visible: target !== null && focusOwner !== null && focusOwner.activeFocus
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
