import QtQuick
import QtQuick.Controls
import Pellora

// The main shell: the navigation stack with the root screen at its bottom, following the
// router's `path` (and writing the back navigation into it); the router's `sheet` as a bottom
// sheet; the history and settings icons in the top bar of every screen on the stack; the alert
// overlay over the stack and over the sheet. Every screen gets the router, the swap model and
// the dialog queue as required properties.
FocusScope {
    id: shell

    // The root screen of the stack; the root view gives the home screen.
    required property Component content
    // The app's is the entry's, over its services; kept while the shell lives.
    required property Router router
    readonly property SwapModel swapModel: router.swapModel

    readonly property bool sheetUp: router.sheet !== undefined
    readonly property bool dialogUp: !DialogManager.isEmpty
    // The route whose screen the sheet shows; it outlives `sheet` while the sheet slides away.
    property var sheetRoute: undefined
    readonly property alias stack: stack

    // The screen a route shows. `swap` is the stack's root and never pushed or presented.
    function destinationView(route: int): Component {
        switch (route) {
        case Route.Result:
            return resultScreen
        case Route.TargetPicker:
            return targetPicker
        case Route.SourcePicker:
            return sourcePicker
        case Route.Settings:
            return settingsScreen
        case Route.History:
            return historyScreen
        }
        return null
    }

    function dismissSheet() {
        shell.router.sheet = undefined
    }

    // Escape, the one place the shell handles it: the front alert is answered with its first
    // button, else the sheet closes, else the top screen is popped. Returns whether it did
    // something.
    function goBack(): bool {
        if (shell.dialogUp) {
            DialogManager.dismissDialog(DialogManager.front.identity)
            return true
        }
        if (shell.sheetUp) {
            shell.dismissSheet()
            return true
        }
        return shell.router.pop()
    }

    // The stack follows `path`: the common start stays, the rest is popped, then the missing
    // routes are pushed. Routes carry no identity, so two `result` entries are two screens.
    function syncStack() {
        const path = shell.router.path
        let keep = 0
        while (keep < path.length && keep + 1 < stack.depth
               && stack.get(keep + 1)["route"] === path[keep]) // qmllint disable
            ++keep
        while (stack.depth > keep + 1)
            stack.pop(stack.depth > keep + 2 ? StackView.Immediate : StackView.PopTransition)
        for (let i = keep; i < path.length; ++i)
            stack.push(page, {
                route: path[i],
                screen: shell.destinationView(path[i]),
                // Each result screen keeps the swap it was opened with, even when a newer one
                // is pushed over it.
                screenProperties: path[i] === Route.Result
                                  ? { origin: shell.swapModel.resultOrigin, result: shell.swapModel.resultContent }
                                  : {}
            })
        if (stack.currentItem)
            stack.currentItem.forceActiveFocus()
    }

    Connections {
        target: shell.router
        function onPathChanged() { shell.syncStack() }
        function onSheetChanged() {
            if (shell.router.sheet !== undefined)
                shell.sheetRoute = shell.router.sheet
        }
    }

    Component.onCompleted: {
        stack.push(page, { route: Route.Swap, screen: shell.content }, StackView.Immediate)
        shell.syncStack()
    }

    Shortcut {
        sequences: [StandardKey.Cancel] // qmllint disable unqualified
        enabled: shell.visible
        onActivated: shell.goBack()
    }

    // The stack under its alert overlay. While the sheet is up, both are only a picture under
    // it: the keyboard and the screen reader reach the sheet alone.
    ModalLayer {
        id: mainLayer

        anchors.fill: parent
        active: sheet.shown
        dimming: 0
        fadeDuration: 0
        // The sheet, drawn beside this layer, takes the keyboard itself.
        takesFocus: false

        AlertOverlay {
            anchors.fill: parent

            StackView {
                id: stack

                objectName: "navigationStack"
                anchors.fill: parent
                focus: true
            }
        }
    }

    BottomSheet {
        id: sheet

        objectName: "sheet"
        anchors.fill: parent
        presented: shell.sheetUp
        onDismissRequested: shell.dismissSheet()
        onShownChanged: {
            if (shown)
                return
            shell.sheetRoute = undefined
            if (stack.currentItem)
                stack.currentItem.forceActiveFocus()
        }

        // The sheet's own alert overlay: a dialog raised while the sheet is up is drawn on it.
        AlertOverlay {
            anchors.fill: parent

            SheetView {
                id: sheetView

                objectName: "sheetView"
                anchors.fill: parent
                title: shell.sheetRoute === undefined ? "" : shell.router.title(shell.sheetRoute)
                onDismissRequested: shell.dismissSheet()

                Loader {
                    id: sheetContent

                    objectName: "sheetContent"
                    anchors.fill: parent
                    focus: true
                    sourceComponent: shell.sheetRoute === undefined
                                     ? null : shell.destinationView(shell.sheetRoute)
                    onLoaded: if (shell.sheetUp) sheetView.forceActiveFocus()
                }
            }
        }
    }

    // The screens below are made by the stack and the sheet, outside this file's context, so
    // they cannot be bound components; qmllint of this Qt cannot follow their use of `shell`.
    // qmllint disable unqualified
    // A screen on the stack: the top bar over the route's screen.
    Component {
        id: page

        ShellPage {
            showsBack: StackView.index > 0
            onHistoryTapped: shell.router.sheet = Route.History
            onSettingsTapped: shell.router.sheet = Route.Settings
            onBackTapped: shell.router.pop()
        }
    }

    Component {
        id: resultScreen
        ResultScreen {}
    }
    Component {
        id: targetPicker
        MediaPicker {
            router: shell.router
            model: shell.swapModel
            destination: MediaContent.Target
        }
    }
    Component {
        id: sourcePicker
        MediaPicker {
            router: shell.router
            model: shell.swapModel
            destination: MediaContent.Source
        }
    }
    Component {
        id: settingsScreen
        SettingsScreen {
            router: shell.router
            model: shell.swapModel
            settings: shell.router.settingsModel
        }
    }
    Component {
        id: historyScreen
        HistoryScreen {
            router: shell.router
        }
    }

    // qmllint enable unqualified

    // The mouse's back button, anywhere over the shell: on top of everything, and blind to the
    // other buttons, which go on to what lies below. It never answers an alert, nor goes back
    // past one: the box must be answered first.
    Item {
        anchors.fill: parent
        z: 10

        TapHandler {
            acceptedButtons: Qt.BackButton
            onTapped: if (!shell.dialogUp) shell.goBack()
        }
    }
}
