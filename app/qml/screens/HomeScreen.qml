pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// Where a swap is put together: the target on top, the swap button, the user's faces below.
// Holds no state of its own: it shows the swap model and hands every action to it or to the
// router.
FocusScope {
    id: screen

    required property Router router
    required property SwapModel model
    // Reports this screen's usage events (the views below have their own).
    readonly property ScreenEvents usageEvents: ScreenEvents {}

    // Appearing: its page on the navigation stack calls it when first shown and again whenever
    // the stack above it empties. Without faces (none yet, or the last fetch failed) they are
    // asked for again each time.
    function appear() {
        screen.usageEvents.screenShown("Home screen")
        if (screen.model.hasPendingTask)
            screen.model.resumePendingTask()
        if (screen.model.sourceFaces.length === 0)
            screen.model.loadSourceFaces()
    }

    // Ctrl+V: the clipboard's picture or file goes to the source area while it has the keyboard,
    // else to the target area.
    Shortcut {
        sequences: [StandardKey.Paste] // qmllint disable unqualified
        enabled: screen.visible
        onActivated: sourceView.activeFocus ? sourceView.paste() : targetView.paste()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: Theme.defaultPadding
        anchors.bottomMargin: Theme.defaultPadding
        spacing: Theme.defaultSpacing

        SwapTargetView {
            id: targetView
            objectName: "swapTargetView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Theme.largePadding
            Layout.rightMargin: Theme.largePadding
            Layout.bottomMargin: Theme.largePadding
            router: screen.router
            model: screen.model
            focus: true
        }

        AppButton {
            id: swapButton

            objectName: "swapButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: Theme.defaultPadding
            text: qsTrId("swapIt")
            // Keeps its place while hidden; only a visible button can be reached or pressed.
            opacity: screen.model?.isReadyToSwap ? 1 : 0
            enabled: screen.model?.isReadyToSwap ?? false
            activeFocusOnTab: enabled
            Accessible.ignored: !enabled
            onTapped: screen.model.startSwap()

            Behavior on opacity {
                NumberAnimation {
                    duration: Theme.fadeDuration
                    easing.type: Easing.InOutQuad
                }
            }
        }

        SourceFaceView {
            id: sourceView
            objectName: "sourceFaceView"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.largePadding
            Layout.rightMargin: Theme.largePadding
            model: screen.model
            router: screen.router
            faceSize: Theme.avatarSize
            viewHeight: Theme.avatarSize * 1.5
        }
    }
}
