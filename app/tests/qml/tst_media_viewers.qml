import QtQuick
import QtTest
import Pellora

// The viewer's choice by media kind, and the picture viewer's spinner and face row.
Item {
    id: stage
    width: 390
    height: 600

    Component {
        id: viewerComponent
        MediaContentViewer {
            width: 390
            height: 600
        }
    }

    TestCase {
        name: "MediaViewers"
        when: windowShown

        SignalSpy {
            id: loadSpy
            signalName: "load"
        }

        function test_choosesByKind_data() {
            return [
                { tag: "picture", url: Qt.resolvedUrl("data/result.png"), kind: "image" },
                { tag: "video", url: Qt.resolvedUrl("data/missing.mp4"), kind: "video" },
                // heic counts among the video types.
                { tag: "heic", url: Qt.resolvedUrl("data/missing.heic"), kind: "video" },
                { tag: "neither", url: Qt.resolvedUrl("data/notes.txt"), kind: "none" }
            ]
        }
        function test_choosesByKind(data) {
            const viewer = createTemporaryObject(viewerComponent, stage, { content: data.url })
            compare(viewer.kind, data.kind)
            const shown = findChild(viewer, "mediaLoader").item
            compare(shown instanceof AppImageViewer, data.kind === "image")
            compare(shown instanceof AppVideoPlayer, data.kind === "video")
        }

        function test_pictureSpinner_data() {
            return [
                { tag: "loads", url: Qt.resolvedUrl("data/result.png"), loads: true },
                { tag: "fails", url: Qt.resolvedUrl("data/missing.png"), loads: false }
            ]
        }
        // The spinner turns while loading and stays after a failure; `load` only on success.
        function test_pictureSpinner(data) {
            const viewer = createTemporaryObject(viewerComponent, stage, { content: data.url })
            loadSpy.target = viewer
            loadSpy.clear()
            const picture = findChild(viewer, "picture")
            tryVerify(() => picture.status === Image.Ready || picture.status === Image.Error)
            compare(loadSpy.count, data.loads ? 1 : 0)
            compare(findChild(viewer, "imageSpinner").running, !data.loads)
        }

        // A video whose size cannot be read in centre mode shows nothing and never loads.
        function test_unreadableVideoStaysIdle() {
            const viewer = createTemporaryObject(viewerComponent, stage,
                                                 { content: Qt.resolvedUrl("data/missing.mp4") })
            loadSpy.target = viewer
            loadSpy.clear()
            const player = findChild(viewer, "mediaLoader").item
            tryCompare(player.controller, "state", AppPlayerController.Idle)
            compare(loadSpy.count, 0)
            compare(findChild(player, "videoLayer").visible, false)
        }

        // The face row hangs over the picture's bottom-left corner, only when faces are given.
        function test_faceRow_data() {
            return [
                { tag: "no faces", faces: null, shown: false },
                { tag: "one face", faces: [Qt.resolvedUrl("data/origin.png")], shown: true }
            ]
        }
        function test_faceRow(data) {
            const viewer = createTemporaryObject(viewerComponent, stage,
                                                 { content: Qt.resolvedUrl("data/result.png"), faces: data.faces })
            const picture = findChild(viewer, "mediaLoader").item
            tryCompare(picture, "isLoaded", true)
            const row = findChild(picture, "faceRow")
            compare(row.visible, data.shown)
            if (!data.shown)
                return
            // result.png is 300 x 400, fitted into 390 x 600: 390 x 520 at y = 40.
            compare(picture.mediaRect, Qt.rect(0, 40, 390, 520))
            compare(row.x, 10)
            compare(row.y + row.height, 40 + 520 + 80 / 3)
        }
    }
}
