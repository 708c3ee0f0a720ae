pragma ComponentBehavior: Bound
import QtQuick
import Pellora.Theme

// A still picture from a local or remote URL, loaded in the background. The teal spinner shows
// while it loads and stays when loading fails. Fitted (or, with `fill`, filling and cropped)
// and clipped to rounded corners; `faces`, when given, hang as a row over its bottom-left corner.
Item {
    id: viewer

    property url url
    property bool fill: false
    // URLs of face pictures to show over the picture; null for none.
    property var faces: null
    // The chosen face and whether a tap chooses one, as FaceListView takes them.
    property url selectedFace
    property bool facesTappable: false
    // The picture is on screen.
    signal load
    signal faceTapped(url face)

    readonly property bool isLoaded: image.status === Image.Ready
    // Where the picture is drawn, in the viewer's coordinates.
    readonly property rect mediaRect: {
        if (viewer.fill || !viewer.isLoaded)
            return Qt.rect(0, 0, viewer.width, viewer.height)
        const w = image.implicitWidth, h = image.implicitHeight
        const scale = Math.min(viewer.width / w, viewer.height / h)
        return Qt.rect((viewer.width - w * scale) / 2, (viewer.height - h * scale) / 2,
                       w * scale, h * scale)
    }

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Spinner {
        objectName: "imageSpinner"
        anchors.centerIn: parent
        scale: 1.5
        running: !viewer.isLoaded
        visible: running
        Accessible.ignored: true
    }

    RoundedClip {
        x: viewer.mediaRect.x
        y: viewer.mediaRect.y
        width: viewer.mediaRect.width
        height: viewer.mediaRect.height
        visible: viewer.isLoaded
        clip: true

        Image {
            id: image
            objectName: "picture"
            anchors.fill: parent
            asynchronous: true
            cache: false
            source: viewer.url
            fillMode: viewer.fill ? Image.PreserveAspectCrop : Image.PreserveAspectFit
            smooth: true
            mipmap: true
            onStatusChanged: if (status === Image.Ready) viewer.load()
        }
    }

    FaceListView {
        objectName: "faceRow"
        visible: viewer.isLoaded && viewer.faces !== null
        // Not `viewer.faces ?? []`: compiled ahead of time by this Qt, that always gave [].
        faces: viewer.faces ? viewer.faces : []
        selectedFace: viewer.selectedFace
        facesTappable: viewer.facesTappable
        onFaceTapped: face => viewer.faceTapped(face)
        faceSize: Theme.avatarSize
        x: viewer.mediaRect.x + Theme.faceRowInset
        y: viewer.mediaRect.y + viewer.mediaRect.height + Theme.faceRowDrop - height
    }
}
