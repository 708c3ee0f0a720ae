import QtQuick
import Pellora
import Pellora.Theme

// A picture or a video from a URL, whichever the URL names; any other URL shows "noContent".
// A new URL builds a new viewer (and, for a video, a new player).
Item {
    id: viewer

    property url content
    property bool fill: false
    // URLs of face pictures to show over the media; null for none.
    property var faces: null
    // The face drawn chosen, and whether a tap on a face sends faceTapped.
    property url selectedFace
    property bool facesTappable: false
    // The media is on screen.
    signal load
    signal faceTapped(url face)

    // Where the media is drawn, in the viewer's coordinates (the whole viewer until known).
    property rect mediaRect: Qt.rect(0, 0, width, height)

    readonly property string kind: ViewSupport.isImage(viewer.content) ? "image"
                                   : ViewSupport.isVideo(viewer.content) ? "video" : "none"

    // A video's player takes its URL once, so another URL needs a fresh viewer.
    onContentChanged: {
        loader.active = false
        loader.active = true
    }

    Loader {
        id: loader
        objectName: "mediaLoader"
        anchors.fill: parent
        sourceComponent: viewer.kind === "image" ? imageViewer
                         : viewer.kind === "video" ? videoPlayer : noContent
    }

    // The viewers are built inside this file, from its own properties.
    // With bound components qmllint would follow the ids, but this Qt's Loader refuses them
    // at run time ("outside its creation context").
    // qmllint disable unqualified
    Component {
        id: imageViewer
        AppImageViewer {
            id: image
            url: viewer.content
            fill: viewer.fill
            faces: viewer.faces
            selectedFace: viewer.selectedFace
            facesTappable: viewer.facesTappable
            onLoad: viewer.load()
            onFaceTapped: face => viewer.faceTapped(face)
            Binding {
                target: viewer
                property: "mediaRect"
                value: image.mediaRect
            }
        }
    }

    Component {
        id: videoPlayer
        AppVideoPlayer {
            id: video
            selectedFace: viewer.selectedFace
            facesTappable: viewer.facesTappable
            onFaceTapped: face => viewer.faceTapped(face)
            Binding {
                target: viewer
                property: "mediaRect"
                value: video.mediaRect
            }
            controller: AppPlayerController {
                url: viewer.content
                mode: viewer.fill ? AppPlayerController.Fill : AppPlayerController.Center
                // Not `?? []`, which the ahead-of-time compiler of this Qt turns into [] always.
                faces: viewer.faces ? viewer.faces : []
                onLoaded: viewer.load()
            }
        }
    }

    // qmllint enable unqualified

    Component {
        id: noContent
        Item {
            Text {
                anchors.centerIn: parent
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTrId("noContent")
                font: Theme.bodyFont
                color: Theme.foreground
            }
        }
    }
}
