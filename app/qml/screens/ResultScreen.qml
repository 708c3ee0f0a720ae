import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// A finished swap: the result over its origin with the compare gesture, then share and save.
// Without a result only the gradient "noContent" text shows.
FocusScope {
    id: screen

    // The swap shown, from when the screen is made: the target as chosen and the swapped file;
    // an empty result for none.
    required property url origin
    required property url result
    property GallerySaver gallerySaver: GallerySaver {}
    readonly property ScreenEvents usageEvents: ScreenEvents {}
    property bool isSharing: false

    readonly property bool hasResult: String(screen.result) !== ""

    focus: true

    function share() {
        screen.usageEvents.buttonTapped("Share result")
        screen.isSharing = !screen.isSharing
    }

    function save() {
        screen.gallerySaver.save(screen.result)
    }

    // Reports the screen's appearance: its page on the navigation stack calls it each time the
    // screen becomes the top of the stack.
    function appear() {
        screen.usageEvents.screenShown("Result screen")
    }

    onIsSharingChanged: {
        if (screen.isSharing)
            shareSheet.open()
        else
            shareSheet.close()
    }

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

        // With bound components qmllint would follow the ids, but this Qt's Loader refuses them
        // at run time ("outside its creation context").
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
            color: Theme.shareDim
        }

        background: Rectangle {
            color: Theme.groupBackground
            radius: Theme.cornerRadius
            Rectangle {
                // Square off the bottom corners: the sheet sits on the window's edge.
                anchors.bottom: parent.bottom
                width: parent.width
                height: Theme.cornerRadius
                color: parent.color
            }
        }

        // The same for the share sheet.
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
