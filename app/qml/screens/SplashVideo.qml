pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Pellora

// The splash's brand video, clipped to a circle the item's width across. A file of its own,
// read once the splash's first frame is on screen: the media backend and the player's imports
// would otherwise hold the window back.
Item {
    id: video

    layer.enabled: true
    layer.effect: Effects.OpacityMask {
        maskSource: Rectangle {
            width: video.width
            height: video.height
            radius: width / 2
        }
    }

    AppVideoPlayer {
        objectName: "splashPlayer"
        anchors.fill: parent
        controller: AppPlayerController {
            url: ViewSupport.resourceVideoURL("splash_screen_video")
            mode: AppPlayerController.Center
        }
    }
}
