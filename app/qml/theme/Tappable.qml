import QtQuick

// The one tap target every button, row and tile is built on: a tap, Enter, Return or Space
// (with the keyboard focus) and the screen reader's press all send `tapped`. While
// `interactive`, Tab reaches it and the focus ring shows around `focusTarget` (the whole
// control unless told). The caller names it for the screen reader, and gives another role
// where it is not a button.
FocusScope {
    id: control

    property bool interactive: true
    property alias focusTarget: ring.target
    property alias focusRadius: ring.radius
    // A press the tap handler takes for itself reaches nothing below (a face over a tappable
    // picture); by default a drag further down may still take it.
    property alias gesturePolicy: tap.gesturePolicy
    signal tapped

    activeFocusOnTab: interactive && visible

    Accessible.role: Accessible.Button
    Accessible.focusable: interactive
    Accessible.onPressAction: if (control.interactive) control.tapped()

    Keys.onPressed: event => {
        if (control.interactive && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                    || event.key === Qt.Key_Space)) {
            event.accepted = true
            control.tapped()
        }
    }

    TapHandler {
        id: tap
        enabled: control.interactive
        onTapped: control.tapped()
    }

    FocusRing {
        id: ring
        objectName: "focusRing"
        target: control
        focusOwner: control
    }
}
