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

    // Qt refuses to take an item that holds the keyboard out of the Tab chain: a control hidden
    // (its screen covered) or turned off while it holds the keyboard leaves the chain once the
    // keyboard has gone elsewhere.
    activeFocusOnTab: (interactive && visible) || activeFocus
    // Turned off while it holds the keyboard: the keyboard moves on to the next control, as
    // Tab would take it; with none, back to the enclosing scope. A hidden control keeps it, so
    // that its screen has it again when uncovered.
    onInteractiveChanged: {
        if (control.interactive || !control.activeFocus)
            return
        const next = control.nextItemInFocusChain(true)
        if (next && next !== control)
            next.forceActiveFocus(Qt.TabFocusReason)
        else
            control.focus = false
    }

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
