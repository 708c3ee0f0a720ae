import QtQuick
import Pellora
import Pellora.Theme

// One entry of the picker's grid: a square (the picture, decoded small and off the main thread;
// a video's first frame with a play mark; a folder's icon) above the name and the date.
Tappable {
    id: tile

    property string name
    property url file
    property bool isFolder
    property bool isVideo
    property date modified

    readonly property real side: width - Theme.smallPadding

    focusRadius: Theme.smallPadding
    Accessible.name: tile.name
    Accessible.description: tile.isFolder ? qsTrId("a11yPickerFolder")
                                          : tile.isVideo ? qsTrId("a11yPickerVideo") : ""

    Rectangle {
        id: square

        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: tile.side
        height: tile.side
        color: Theme.tileBackground
        Accessible.ignored: true

        ThemeIcon {
            anchors.centerIn: parent
            width: parent.width / 2
            height: parent.height / 2
            visible: tile.isFolder
            symbol: "folder"
            color: Theme.iconTint
        }

        Image {
            anchors.fill: parent
            source: tile.isFolder || tile.isVideo ? "" : tile.file
            asynchronous: true
            autoTransform: true
            cache: false
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: width * Screen.devicePixelRatio
            sourceSize.height: height * Screen.devicePixelRatio
            Accessible.ignored: true
        }

        VideoStill {
            anchors.fill: parent
            visible: tile.isVideo
            source: tile.isVideo ? tile.file : ""
        }

        // The play mark of a video, in the corner.
        Rectangle {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.smallPadding / 2
            width: Theme.smallIconSize
            height: width
            radius: width / 2
            visible: tile.isVideo
            color: Theme.shareDim
            Accessible.ignored: true

            Canvas {
                anchors.fill: parent
                onPaint: {
                    const context = getContext("2d")
                    const size = width
                    context.reset()
                    context.fillStyle = Theme.foreground
                    context.beginPath()
                    context.moveTo(size * 0.38, size * 0.28)
                    context.lineTo(size * 0.74, size * 0.5)
                    context.lineTo(size * 0.38, size * 0.72)
                    context.closePath()
                    context.fill()
                }
            }
        }
    }

    Text {
        id: nameLabel

        anchors.top: square.bottom
        anchors.topMargin: Theme.smallPadding / 2
        anchors.left: square.left
        anchors.right: square.right
        text: tile.name
        font: Theme.captionFont
        color: Theme.foreground
        elide: Text.ElideMiddle
        horizontalAlignment: Text.AlignHCenter
        Accessible.ignored: true
    }

    Text {
        anchors.top: nameLabel.bottom
        anchors.left: square.left
        anchors.right: square.right
        visible: !tile.isFolder
        text: tile.modified.toLocaleDateString(Qt.locale(), Locale.ShortFormat)
        font: Theme.captionFont
        color: Theme.secondaryForeground
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        Accessible.ignored: true
    }
}
