import QtQuick
import QtTest
import Pellora

// A history full of videos: only a handful play at once, all of them in view; the others show
// their first frame as a still picture.
Item {
    id: stage
    width: 390
    height: 600

    Flickable {
        id: view
        anchors.fill: parent
        contentHeight: section.height

        HistorySwapSection {
            id: section
            width: view.width
            title: "today"
            itemSize: 120
            viewport: view
            items: []
        }
    }

    Component {
        id: stillComponent
        VideoStill {
            width: 120
            height: 120
        }
    }

    TestCase {
        name: "HistoryVideos"
        when: windowShown

        // A playing thumbnail goes on past the video's end (3 s, 90 frames) from its start, and
        // stops at once when told.
        function test_aPlayingThumbnailLoopsAndStops() {
            const still = createTemporaryObject(stillComponent, stage, {
                source: ViewSupport.resourceVideoURL("splash_screen_video"), playing: true
            })
            tryVerify(() => still.framesPlayed > 100, 15000, "played past the end")
            still.playing = false
            const stopped = still.framesPlayed
            wait(300)
            compare(still.framesPlayed, stopped)
            verify(still.ready)
        }

        function thumbnails(): var {
            const found = []
            for (let i = 0; i < section.items.length; ++i)
                found.push(findChild(section, "thumbnail" + i))
            return found
        }

        function test_aHandfulPlayAtOnce() {
            const video = ViewSupport.resourceVideoURL("intro_1")
            const items = []
            for (let i = 0; i < 30; ++i)
                items.push({ date: new Date(), origin: video, result: video, isVideo: true })
            section.items = items
            const all = thumbnails()
            const playing = () => all.filter(t => t.playing)
            // Twelve in view, three of them playing; every other one in view shows its still.
            tryVerify(() => playing().length === PlaybackSlots.capacity)
            compare(PlaybackSlots.capacity, 3)
            tryVerify(() => all.filter(t => t.inView).every(t => {
                const still = findChild(t, "videoStill")
                return still !== null && still.ready
            }), 10000, "stills in view")
            wait(300)
            compare(playing().length, PlaybackSlots.capacity)
            verify(playing().every(t => t.inView))
            // Those playing show frame after frame; the others stay on their still.
            const played = t => findChild(t, "videoStill")?.framesPlayed ?? 0
            tryVerify(() => playing().every(t => played(t) > 10), 10000, "frames played")
            verify(all.filter(t => !t.playing).every(t => played(t) === 0))

            // Scrolled on: the slots go to videos in view, never beyond the cap.
            view.contentY = view.contentHeight - view.height
            tryVerify(() => playing().length === PlaybackSlots.capacity && playing().every(t => t.inView))
            verify(!all[0].playing)
            compare(PlaybackSlots.held, PlaybackSlots.capacity)

            // Gone from the screen, they give their slots back.
            section.items = []
            tryCompare(PlaybackSlots, "held", 0)
        }
    }
}
