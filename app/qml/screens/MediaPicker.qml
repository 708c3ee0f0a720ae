import QtQuick
import QtQuick.Dialogs
import Pellora
import Pellora.Theme

// The photo picker of the sheet: a file dialog in the user's Pictures folder, one file,
// pictures only for the source and pictures or videos for the target. Choosing or cancelling
// closes the sheet; the coordinator turns a chosen file into the app's own and hands it to the
// swap model.
FocusScope {
    id: picker

    required property Router router
    // The delegate the picked file goes to.
    required property SwapModel model
    required property int destination
    readonly property alias dialog: dialog

    MediaPickerCoordinator {
        id: coordinator

        objectName: "coordinator"
        delegate: picker.model
        destination: picker.destination
        onDismissRequested: picker.router.sheet = undefined
    }

    FileDialog {
        id: dialog

        objectName: "fileDialog"
        title: picker.destination === MediaContent.Source ? qsTrId("sourceFace") : qsTrId("swapTarget")
        fileMode: FileDialog.OpenFile
        currentFolder: coordinator.picturesFolder
        nameFilters: coordinator.nameFilters
        onAccepted: coordinator.didFinishPicking([dialog.selectedFile])
        onRejected: coordinator.didFinishPicking([])
    }

    Component.onCompleted: dialog.open()
    // The dialog is a window of its own: it goes with the sheet.
    Component.onDestruction: dialog.close()
}
