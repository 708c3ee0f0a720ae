import QtQuick
import QtQuick.Shapes
import Pellora
import Pellora.Theme

// One day of the history: its title, then its swaps as square thumbnails, three to a row,
// rounded and stroked with the brand gradient. A thumbnail loads its picture (decoded at
// thumbnail size) or its video's first frame only while it is near `viewport`; a video plays
// (muted, looping) only once it has stayed in view a moment and one of the few playback slots
// is free.
Column {
    id: section

    // The day's title, shown as it is.
    required property string title
    // The day's swaps: [{date, origin, result, isVideo}]
    required property var items
    required property real itemSize
    // The scrolling view the section lies in; without one every thumbnail counts as on screen.
    property Flickable viewport: null
    // Corners are cut by covering them in the colour behind the section.
    property color backgroundColor: Theme.background

    signal tap(var item)

    spacing: Theme.regularPadding

    Text {
        width: section.width
        topPadding: Theme.largePadding
        text: section.title
        color: Theme.secondaryForeground
        font.family: Theme.captionFont.family
        font.pixelSize: Theme.captionFont.pixelSize
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignLeft
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Grid {
        id: grid

        columns: 3
        spacing: Theme.regularPadding

        // The thumbnail reaches its section from inside the Loader's components, which qmllint
        // of this Qt cannot follow.
        // With bound components qmllint would follow the ids, but this Qt's Loader refuses them
        // at run time ("outside its creation context").
        // qmllint disable unqualified
        Repeater {
            model: section.items

            delegate: Tappable {
                id: thumbnail

                required property var modelData
                required property int index

                // Where the thumbnail lies in the scrolling content, and whether it is in view
                // (with half a screen to spare, so scrolling finds them ready).
                readonly property real contentTop: section.y + grid.y + y
                readonly property bool onScreen: {
                    const view = section.viewport
                    if (!view)
                        return true
                    const margin = view.height / 2
                    return contentTop + height > view.contentY - margin
                        && contentTop < view.contentY + view.height + margin
                }

                // Whether it is in view now (no margin): only then may its video play.
                readonly property bool inView: {
                    const view = section.viewport
                    if (!view)
                        return true
                    return contentTop + height > view.contentY
                        && contentTop < view.contentY + view.height
                }
                property bool playing: false

                function updatePlaying() {
                    const wants = thumbnail.modelData.isVideo && thumbnail.inView && !settling.running
                    if (wants && !thumbnail.playing) {
                        thumbnail.playing = PlaybackSlots.request(thumbnail)
                    } else if (!wants && thumbnail.playing) {
                        thumbnail.playing = false
                        PlaybackSlots.release(thumbnail)
                    }
                }

                onInViewChanged: {
                    // A video starts once it has stayed in view a moment: a fling through the
                    // history starts and ends no players on the way.
                    if (inView && modelData.isVideo)
                        settling.restart()
                    else
                        settling.stop()
                    updatePlaying()
                }
                Component.onCompleted: {
                    if (inView && modelData.isVideo)
                        settling.start()
                }

                Timer {
                    id: settling
                    interval: 400
                    onTriggered: thumbnail.updatePlaying()
                }

                Connections {
                    target: PlaybackSlots
                    enabled: thumbnail.modelData.isVideo && thumbnail.inView && !thumbnail.playing
                             && !settling.running

                    function onReleased() {
                        thumbnail.updatePlaying()
                    }
                }

                objectName: "thumbnail" + index
                width: section.itemSize
                height: section.itemSize
                Accessible.name: (modelData.isVideo ? qsTrId("a11yHistoryVideo") : qsTrId("a11yHistoryPhoto"))
                                 .arg(section.title).arg(index + 1).arg(section.items.length)
                onTapped: section.tap(thumbnail.modelData)

                Loader {
                    objectName: "thumbnailContent"
                    anchors.fill: parent
                    active: thumbnail.onScreen
                    // Built between frames: a screenful of thumbnails never holds up a frame.
                    asynchronous: true
                    sourceComponent: thumbnail.modelData.isVideo ? videoThumbnail : pictureThumbnail

                    Component {
                        id: pictureThumbnail

                        Image {
                            source: thumbnail.modelData.result
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                            // Decoded at the size it is drawn, never at the picture's own.
                            sourceSize: Qt.size(Math.ceil(section.itemSize * Screen.devicePixelRatio),
                                                Math.ceil(section.itemSize * Screen.devicePixelRatio))
                            Accessible.ignored: true
                        }
                    }

                    Component {
                        id: videoThumbnail

                        // The first frame, and the video's frames in turn while it holds a
                        // playback slot (muted, looped).
                        VideoStill {
                            objectName: "videoStill"
                            source: thumbnail.modelData.result
                            playing: thumbnail.playing
                            Accessible.ignored: true
                        }
                    }
                }

                RoundedFrame {
                    anchors.fill: parent
                    backgroundColor: section.backgroundColor // qmllint disable unqualified
                }
            }
        }
        // qmllint enable unqualified
    }

    // The rounded corners (the outside of each corner painted over in the background colour)
    // and the one-point gradient stroke. Plain geometry: no shader, no layer per thumbnail.
    component RoundedFrame: Shape {
        id: frame

        property color backgroundColor

        readonly property real r: Theme.cornerRadius
        Accessible.ignored: true

        ShapePath {
            strokeColor: "transparent"
            fillColor: frame.backgroundColor
            fillRule: ShapePath.OddEvenFill
            PathSvg {
                path: `M 0 0 H ${frame.width} V ${frame.height} H 0 Z `
                      + Theme.roundedRectPath(frame.width, frame.height, frame.r, 0)
            }
        }
        ShapePath {
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: frame.width
                y2: 0
                GradientStop { position: 0; color: Theme.brandTeal }
                GradientStop { position: 1; color: Theme.brandPurple }
            }
            PathSvg {
                path: Theme.roundedRectPath(frame.width, frame.height, frame.r, 0) + " "
                      + Theme.roundedRectPath(frame.width, frame.height, frame.r, 1)
            }
        }
    }
}
