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

    function refresh() {
        if (isPresenting)
            shownDialog = DialogManager.front
    }

    active: isPresenting
    Component.onCompleted: refresh()

    Connections {
        target: DialogManager
        function onDialogsChanged() { alertOverlay.refresh() }
    }

    overlay: Item {
        anchors.fill: parent

        AlertView {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            dialog: alertOverlay.shownDialog
            onDismissed: DialogManager.dismiss()
            // Dismisses, then runs the confirmed action, in that order.
            onConfirmed: DialogManager.confirmFront()
        }
    }
}
