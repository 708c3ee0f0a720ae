pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// The share sheet's content: what is shared, and what a desktop can do with it (copy the picture
// or the file, open it, show it in its folder). With nothing to share it says so.
Item {
    id: view

    // The URLs to share (a list); an empty URL stands for an absent one.
    required property var activityItems
    // The user is finished with the sheet.
    signal done

    // The sheet's items are built once, when it appears; later changes are not followed.
    property ShareSheet sheet: ShareSheet {}
    property string feedback

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 2 * Theme.largePadding
    Component.onCompleted: {
        view.sheet.activityItems = view.activityItems
        view.sheet.present()
    }
    Keys.onEscapePressed: view.done()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.largePadding
        spacing: Theme.regularPadding

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: qsTrId("share")
                font: Theme.buttonFont
                color: Theme.foreground
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "closeShareSheet"
                symbol: "xmark"
                accessibleName: qsTrId("a11yClose")
                onTapped: view.done()
            }
        }

        Text {
            objectName: "nothingToShare"
            visible: view.sheet.isPresented && view.sheet.items.length === 0
            Layout.fillWidth: true
            Layout.topMargin: Theme.largePadding
            Layout.bottomMargin: Theme.largePadding
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTrId("nothingToShare")
            font: Theme.bodyFont
            color: Theme.secondaryForeground
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Repeater {
            model: view.sheet.items

            ColumnLayout {
                id: entry
                required property var modelData
                required property int index
                Layout.fillWidth: true
                spacing: Theme.smallPadding

                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: Theme.smallPadding
                    spacing: Theme.regularPadding

                    Rectangle {
                        Layout.preferredWidth: Theme.shareTileSize
                        Layout.preferredHeight: Theme.shareTileSize
                        radius: Theme.cornerRadius
                        color: Theme.tileBackground
                        clip: true
                        Accessible.ignored: true
                        Image {
                            anchors.fill: parent
                            visible: entry.modelData.isImage
                            source: entry.modelData.isImage ? entry.modelData.url : ""
                            sourceSize.width: 2 * Theme.shareTileSize
                            sourceSize.height: 2 * Theme.shareTileSize
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: !entry.modelData.isImage
                            text: "▶"
                            font.pixelSize: Theme.closeIconSize
                            color: Theme.brandTeal
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.fileName
                        elide: Text.ElideMiddle
                        font: Theme.subheadlineFont
                        color: Theme.foreground
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                Repeater {
                    model: [
                        { key: entry.modelData.isImage ? "copyPicture" : "copyFile", action: "copy" },
                        { key: "openWithDefaultApp", action: "open" },
                        { key: "showInFolder", action: "folder" }
                    ]

                    TextButton {
                        id: action
                        required property var modelData
                        objectName: "share_" + action.modelData.action
                        Layout.fillWidth: true
                        text: qsTrId(action.modelData.key)
                        font: Theme.bodyFont
                        color: Theme.brandTeal
                        onTapped: {
                            switch (action.modelData.action) {
                            case "copy":
                                if (view.sheet.copyToClipboard(entry.index))
                                    view.feedback = qsTrId("copiedToClipboard")
                                break
                            case "open":
                                // A refusal is said in an error box, which waits under
                                // the share sheet: the sheet goes either way.
                                if (!view.sheet.openWithDefaultApplication(entry.index))
                                    ViewSupport.reportDesktopRefused(entry.modelData.url)
                                view.done()
                                break
                            case "folder":
                                if (!view.sheet.showInFolder(entry.index))
                                    ViewSupport.reportDesktopRefused(entry.modelData.url)
                                view.done()
                                break
                            }
                        }
                    }
                }
            }
        }

        Text {
            objectName: "shareFeedback"
            Layout.fillWidth: true
            visible: view.feedback !== ""
            horizontalAlignment: Text.AlignHCenter
            text: view.feedback
            font: Theme.subheadlineFont
            color: Theme.secondaryForeground
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
