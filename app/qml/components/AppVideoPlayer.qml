pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import Pellora
import Pellora.Theme

// Shows the video of its controller: muted, looping, fitted and centred (centre mode) or filling
// the view (fill mode), with rounded corners. Every change of size is a layout pass for the
// controller; the first one starts playback. The face row, when the controller has faces, hangs
// over the video's bottom-left corner as the image viewer places it on a picture.
Item {
    id: player

    required property AppPlayerController controller
    // The chosen face and whether a tap chooses one, as FaceListView takes them.
    property url selectedFace
    property bool facesTappable: false
    signal faceTapped(url face)

    // Where the video is drawn.
    readonly property rect mediaRect: Qt.rect(player.controller.frameX, player.controller.frameY,
                                              player.controller.frameWidth,
                                              player.controller.frameHeight)

    // Layout passes count once the controller has been given its URL and mode.
    property bool isCompleted: false

    function layoutPass() {
        if (player.isCompleted && player.width > 0 && player.height > 0)
            player.controller.layout(Qt.size(player.width, player.height))
    }

    onWidthChanged: layoutPass()
    onHeightChanged: layoutPass()
    Component.onCompleted: {
        player.controller.videoOutput = output
        player.isCompleted = true
        layoutPass()
    }

    RoundedClip {
        id: layer
        objectName: "videoLayer"
        x: player.controller.frameX
        y: player.controller.frameY
        width: player.controller.frameWidth
        height: player.controller.frameHeight
        visible: player.controller.state === AppPlayerController.Playing
        clip: true

        VideoOutput {
            id: output
            anchors.fill: parent
            fillMode: player.controller.mode === AppPlayerController.Fill
                      ? VideoOutput.PreserveAspectCrop : VideoOutput.PreserveAspectFit
        }
    }

    FaceListView {
        objectName: "faceRow"
        visible: layer.visible && player.controller.faces.length > 0
        faces: player.controller.faces
        selectedFace: player.selectedFace
        facesTappable: player.facesTappable
        onFaceTapped: face => player.faceTapped(face)
        faceSize: Theme.avatarSize
        x: layer.x + Theme.faceRowInset
        y: layer.y + layer.height + Theme.faceRowDrop - height
    }
}
