import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// A finished swap: the result over its origin with the compare gesture, then share and save.
// Without a result only the gradient "noContent" text shows. Escape goes back.
FocusScope {
    id: screen

    // The swap shown: the target as chosen and the swapped file; an empty result for none.
    property url origin
    property url result
    // Escape pops this screen off the router's stack.
    property Router router: null
    property GallerySaver gallerySaver: GallerySaver {}
    property ScreenEvents events: ScreenEvents {}
    property bool isSharing: false

    readonly property bool hasResult: String(screen.result) !== ""

    focus: true

    function share() {
        screen.events.buttonTapped("Share result")
        screen.isSharing = !screen.isSharing
    }

    function save() {
        screen.gallerySaver.save(screen.result)
    }

    function goBack() {
        if (!screen.router)
            return
        const path = screen.router.path
        const popped = []
        for (let i = 0; i < path.length - 1; ++i)
            popped.push(path[i])
        if (path.length > 0)
            screen.router.path = popped
    }

    Keys.onEscapePressed: event => {
        event.accepted = true
        screen.goBack()
    }

    onIsSharingChanged: {
        if (screen.isSharing)
            shareSheet.open()
        else
            shareSheet.close()
    }

    onVisibleChanged: if (visible) screen.events.screenShown("Result screen")
    Component.onCompleted: if (visible) screen.events.screenShown("Result screen")

    GradientText {
        objectName: "noContent"
        visible: !screen.hasResult
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.largePadding
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTrId("noContent")
        font: Theme.headlineFont
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        objectName: "resultContent"
        visible: screen.hasResult
        anchors.fill: parent
        anchors.margins: Theme.defaultPadding
        spacing: Theme.defaultSpacing

        // qmllint disable unqualified
        Loader {
            // Built only with a result: the stack starts afresh each time the screen does.
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: screen.hasResult
            focus: true
            sourceComponent: MediaContentStack {
                objectName: "compareStack"
                origin: screen.origin
                result: screen.result
            }
        }

        // qmllint enable unqualified

        Item {
            Layout.fillWidth: true
        }

        AppButton {
            objectName: "shareButton"
            Layout.fillWidth: true
            text: qsTrId("share")
            onTapped: screen.share()
        }

        AppButton {
            objectName: "saveButton"
            Layout.fillWidth: true
            text: qsTrId("save")
            onTapped: screen.save()
        }
    }

    Popup {
        id: shareSheet
        objectName: "shareSheet"
        parent: Overlay.overlay
        width: parent ? parent.width : screen.width
        height: Math.min(implicitHeight, parent ? parent.height * 0.8 : screen.height)
        x: 0
        y: (parent ? parent.height : screen.height) - height
        modal: true
        focus: true
        padding: 0
        onClosed: screen.isSharing = false

        Overlay.modal: Rectangle {
            color: "#99000000"
        }

        background: Rectangle {
            color: "#1c1c1e"
            radius: Theme.cornerRadius
            Rectangle {
                // Square off the bottom corners: the sheet sits on the window's edge.
                anchors.bottom: parent.bottom
                width: parent.width
                height: Theme.cornerRadius
                color: parent.color
            }
        }

        // qmllint disable unqualified
        contentItem: Loader {
            active: shareSheet.visible
            sourceComponent: ShareSheetView {
                activityItems: [screen.result]
                onDone: shareSheet.close()
            }
        }
        // qmllint enable unqualified
    }
}
