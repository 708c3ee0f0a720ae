pragma ComponentBehavior: Bound
import QtQuick
import Pellora

// The main shell with the home screen at its root, as the root view shows it once the start is
// done. A file of its own, read when it is first shown: its screens and their imports do not
// hold back the splash's first frame.
RouterView {
    id: shell

    required property Pellora entry

    objectName: "main"
    router: shell.entry.router
    // A file opened with the app from a file manager becomes the target.
    Component.onCompleted: shell.entry.openFileIn(shell.swapModel)
    content: Component {
        HomeScreen {
            router: shell.router
            model: shell.swapModel
        }
    }
}
