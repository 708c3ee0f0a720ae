import QtQuick
import Pellora

// Lays the front dialog of the shared queue over its content: a dark layer that swallows taps
// and an AlertView. Shown exactly while the queue is not empty; each dismissal shows the next
// dialog. Put one around the navigation stack and one around each sheet's content.
ModalLayer {
    id: alertOverlay

    readonly property bool isPresenting: !DialogManager.isEmpty
    // The dialog on screen, kept while the box fades out after the last dismissal.
    property dialog shownDialog

    // A box of the queue is on screen (not one fading out).
    property bool showsQueuedBox: false

    function refresh() {
        if (isPresenting)
            shownDialog = DialogManager.front
        showsQueuedBox = isPresenting
    }

    active: isPresenting
    Component.onCompleted: refresh()

    // The next box is shown once the event that answered this one is over: every answer given
    // within that event (two buttons under one press, Escape with a click) names the box the
    // user saw, and all but the first are stale.
    Connections {
        target: DialogManager
        function onDialogsChanged() {
            if (alertOverlay.showsQueuedBox)
                Qt.callLater(alertOverlay.refresh) // qmllint disable
            else
                alertOverlay.refresh()
        }
    }

    overlay: Item {
        anchors.fill: parent

        AlertView {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            dialog: alertOverlay.shownDialog
            // Answers name the box drawn: an answer to a box already gone does nothing.
            onDismissed: DialogManager.dismissDialog(alertOverlay.shownDialog.identity)
            // Dismisses, then runs the confirmed action, in that order.
            onConfirmed: DialogManager.confirmDialog(alertOverlay.shownDialog.identity)
        }
    }
}
