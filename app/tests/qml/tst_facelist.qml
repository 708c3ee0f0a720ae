import QtQuick
import QtTest
import Pellora
import Pellora.Theme
import "FaceRows.js" as FaceRows

// The face row and its avatars. The face URLs lead nowhere, so every avatar stays on its
// placeholder, as a face whose image fails to load does.
Item {
    id: stage
    width: 390
    height: 300

    property url selected
    readonly property var threeFaces: ["http://127.0.0.1:9/faces/1.png",
                                       "http://127.0.0.1:9/faces/2.png",
                                       "http://127.0.0.1:9/faces/3.png"]

    Component {
        id: faceListComponent
        FaceListView {
            selectedFace: stage.selected
        }
    }
    Component {
        id: scrolledListComponent
        Flickable {
            width: 390
            height: 120
            contentWidth: list.width
            contentHeight: height
            property alias list: list
            FaceListView {
                id: list
                hasAddButton: true
            }
        }
    }
    Component {
        id: avatarComponent
        AvatarView {}
    }

    TestCase {
        id: testCase
        name: "FaceList"
        when: windowShown

        SignalSpy {
            id: addSpy
            signalName: "addRequested"
        }
        SignalSpy {
            id: faceTapSpy
            signalName: "faceTapped"
        }

        function test_secondOfThreeSelected() {
            stage.selected = stage.threeFaces[1]
            const list = createTemporaryObject(faceListComponent, stage, { faces: stage.threeFaces })
            const faces = FaceRows.avatars(list)
            compare(faces.length, 3)
            // Selected on top; otherwise each face above the one after it.
            verify(faces[1].z > faces[0].z && faces[0].z > faces[2].z)
            tryCompare(faces[1], "scale", 1.1)
            compare(faces[0].scale, 1)
            compare(faces[2].scale, 1)
            verify(faces[1].isSelected && !faces[0].isSelected && !faces[2].isSelected)
            // Overlapping by 10 points.
            compare(faces[1].x - faces[0].x, Theme.avatarSize - 10)
            // Moving the selection moves the highlight.
            stage.selected = stage.threeFaces[2]
            verify(faces[2].z > faces[0].z && faces[0].z > faces[1].z)
            tryCompare(faces[1], "scale", 1)
            tryCompare(faces[2], "scale", 1.1)
        }

        function test_emptyList_data() {
            return [
                { tag: "with an add button", button: true },
                { tag: "without one", button: false }
            ]
        }
        function test_emptyList(data) {
            const list = createTemporaryObject(faceListComponent, stage, { faces: [], hasAddButton: data.button })
            compare(FaceRows.avatars(list).length, 0)
            compare(findChild(list, "faceAddButton").visible, data.button)
            compare(list.implicitWidth, data.button ? Theme.avatarSize : 0)
        }

        function test_addButtonAsksToAdd() {
            const list = createTemporaryObject(faceListComponent, stage,
                                               { faces: stage.threeFaces, hasAddButton: true })
            addSpy.target = list
            addSpy.clear()
            mouseClick(findChild(list, "faceAddButton"))
            compare(addSpy.count, 1)
            // 80 by 80 whatever the face size.
            const button = findChild(list, "faceAddButton")
            compare(button.width, 80)
            compare(button.height, 80)
        }

        function test_tapsNameTheFace_data() {
            return [
                { tag: "tappable", tappable: true },
                { tag: "pictures only", tappable: false }
            ]
        }
        function test_tapsNameTheFace(data) {
            const list = createTemporaryObject(faceListComponent, stage, {
                faces: stage.threeFaces,
                facesTappable: data.tappable
            })
            faceTapSpy.target = list
            faceTapSpy.clear()
            const faces = FaceRows.avatars(list)
            // A face that never loaded stays tappable.
            verify(!faces[2].hasImage)
            mouseClick(faces[2])
            compare(faceTapSpy.count, data.tappable ? 1 : 0)
            if (data.tappable)
                compare(faceTapSpy.signalArguments[0][0].toString(), stage.threeFaces[2])
            compare(faces[2].Accessible.role, data.tappable ? Accessible.Button : Accessible.Graphic)
        }

        // In a scroller only the faces in view (and one either side) fetch their pictures; the
        // rest follow as the row scrolls, and what was fetched stays.
        function test_onlyFacesInViewLoad() {
            const many = []
            for (let i = 0; i < 48; ++i)
                many.push("http://127.0.0.1:9/faces/" + i + ".png")
            const scroller = createTemporaryObject(scrolledListComponent, stage)
            scroller.list.faces = many
            const faces = FaceRows.avatars(scroller.list)
            compare(faces.length, 48)
            const loading = () => faces.filter(face => face.loadsImage).length
            // 390 points show the add button and about five faces; none beyond was asked for, not
            // even while the row was being built.
            verify(loading() >= 5 && loading() <= 8, "faces loading at the start: " + loading())
            verify(faces[0].loadsImage && !faces[47].loadsImage)
            verify(!faces[20].fetched)

            tryVerify(() => scroller.contentWidth > 48 * (Theme.avatarSize - 10))
            scroller.contentX = scroller.contentWidth - scroller.width
            verify(faces[47].loadsImage && !faces[0].loadsImage)
            verify(loading() >= 5 && loading() <= 8, "faces loading at the end: " + loading())
            // Fetched once, a picture is kept when it scrolls away.
            tryVerify(() => faces[0].fetched)
            compare(String(findChild(faces[0], "avatarImage").source), many[0])
            compare(String(findChild(faces[20], "avatarImage").source), "")
        }

        function test_failedImageKeepsPulsing() {
            const avatar = createTemporaryObject(avatarComponent, stage,
                                                 { imageURL: "http://127.0.0.1:9/missing.png" })
            const placeholder = findChild(avatar, "avatarPlaceholder")
            tryVerify(() => placeholder.opacity <= 0.31, 4000, "pulses down to 0.3")
            tryVerify(() => placeholder.opacity >= 0.69, 4000, "and back up to 0.7")
            verify(placeholder.visible)
        }

        function test_avatarSizeAndGlowRoom() {
            const avatar = createTemporaryObject(avatarComponent, stage, { size: 80 })
            compare(avatar.implicitWidth, 80)
            compare(avatar.implicitHeight, 100)
        }

        // Tab reaches a tappable face and its ring shows around the circle, not the glow's
        // room; faces that are pictures only are passed over.
        function test_tabShowsTheRingOnAFace_data() {
            return [
                { tag: "tappable", tappable: true },
                { tag: "pictures only", tappable: false }
            ]
        }
        function test_tabShowsTheRingOnAFace(data) {
            const list = createTemporaryObject(faceListComponent, stage, {
                faces: stage.threeFaces,
                facesTappable: data.tappable
            })
            const faces = FaceRows.avatars(list)
            stage.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            const rings = faces.map(face => findChild(face, "focusRing"))
            if (!data.tappable) {
                verify(faces.every(face => !face.activeFocus))
                verify(rings.every(ring => !ring.visible))
                return
            }
            verify(faces[0].activeFocus)
            verify(rings[0].visible)
            verify(!rings[1].visible && !rings[2].visible)
            compare(rings[0].width, Theme.avatarSize + 2 * rings[0].gap)
            compare(rings[0].height, Theme.avatarSize + 2 * rings[0].gap)
            keyClick(Qt.Key_Tab)
            verify(faces[1].activeFocus)
            verify(!rings[0].visible && rings[1].visible)
        }

        function test_accessibleNames() {
            stage.selected = stage.threeFaces[1]
            const list = createTemporaryObject(faceListComponent, stage, { faces: stage.threeFaces })
            const faces = FaceRows.avatars(list)
            compare(faces[0].Accessible.name, qsTrId("a11yFace").arg(1).arg(3))
            compare(faces[1].Accessible.name, qsTrId("a11yFaceSelected").arg(2).arg(3))
            verify(faces[1].Accessible.name !== "a11yFaceSelected")
        }
    }
}
