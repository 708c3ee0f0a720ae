import QtQuick
import QtTest
import Pellora
import Pellora.Testing
import "FaceRows.js" as FaceRows

// The home screen driven by taps, over a swap model put into the states the service would give
// it: the target area and the face row open their pickers, the swap button shows only with both
// faces, a tapped face becomes the selected one.
Item {
    id: stage

    width: 390
    height: 844

    readonly property url targetPicture: Qt.resolvedUrl("data/result.png")
    readonly property var faceURLs: ["http://127.0.0.1:9/faces/1.png", "http://127.0.0.1:9/faces/2.png",
                                     "http://127.0.0.1:9/faces/3.png"]

    Component {
        id: routerComponent
        Router {}
    }
    Component {
        id: screenComponent
        HomeScreen {}
    }
    Component {
        id: spyComponent
        SignalSpy {
            signalName: "tracked"
        }
    }

    TestCase {
        id: test

        name: "HomeScreen"
        when: windowShown

        // A home screen whose user already has these faces (so no service is asked for them).
        function openHome(faces: var): var {
            const router = createTemporaryObject(routerComponent, stage)
            SwapModelFixtures.setSourceFaces(router.swapModel, faces)
            const screen = createTemporaryObject(screenComponent, stage, {
                router: router, model: router.swapModel, width: stage.width, height: stage.height
            })
            verify(screen)
            // What the screen and its two areas report, each through its own events.
            const spyOn = name => createTemporaryObject(spyComponent, stage, {
                target: (name ? findChild(screen, name) : screen).usageEvents
            })
            const events = spyOn("")
            const targetEvents = spyOn("swapTargetView")
            const sourceEvents = spyOn("sourceFaceView")
            // As its page on the navigation stack does when first shown.
            screen.appear()
            waitForRendering(screen)
            return { router: router, model: router.swapModel, screen: screen, events: events,
                     targetEvents: targetEvents, sourceEvents: sourceEvents }
        }

        function avatars(screen: Item): var {
            return FaceRows.avatars(findChild(screen, "faceList") ?? findChild(screen, "faceRow"))
        }

        // No faces (the service could not be reached at start): each appearance of the home
        // screen asks for them again, not only the first.
        function test_facesAreAskedForAtEachAppearanceWithoutThem() {
            QueueFixtures.clear()
            const { screen, model } = openHome([])
            // Nothing answers at this address: the fetch ends with an error box, no faces.
            tryVerify(() => InteractionManager.isEmpty && !DialogManager.isEmpty, 20000)
            compare(model.sourceFaces.length, 0)
            QueueFixtures.clear()

            // Shown again (back from the result screen): asked again, failing again.
            screen.appear()
            tryVerify(() => InteractionManager.isEmpty && !DialogManager.isEmpty, 20000)
            QueueFixtures.clear()
        }

        function test_appearingIsReported() {
            const { screen, events } = openHome(stage.faceURLs)
            compare(events.count, 1)
            compare(events.signalArguments[0][0], "SCREEN_SHOWN")
            compare(events.signalArguments[0][1]["Screen Name"], "Home screen")
            // Each appearance is reported.
            screen.appear()
            compare(events.count, 2)
            compare(events.signalArguments[1][0], "SCREEN_SHOWN")
        }

        function test_targetAreaOpensTheTargetPickerWithOneEvent() {
            const { router, screen, events, targetEvents, sourceEvents } = openHome(stage.faceURLs)
            events.clear()
            mouseClick(findChild(screen, "swapTargetView"))
            compare(router.sheet, Route.TargetPicker)
            compare(events.count + sourceEvents.count, 0)
            compare(targetEvents.count, 1)
            compare(targetEvents.signalArguments[0][0], "BUTTON_TAPPED")
            compare(targetEvents.signalArguments[0][1]["Button Name"], "Show target picker")
        }

        function test_addButtonOpensTheSourcePickerWithoutEvent() {
            const { router, screen, events, targetEvents, sourceEvents } = openHome(stage.faceURLs)
            events.clear()
            mouseClick(findChild(screen, "faceAddButton"))
            compare(router.sheet, Route.SourcePicker)
            compare(events.count + targetEvents.count + sourceEvents.count, 0)
        }

        function test_swapButtonOnlyWithBothFaces() {
            const { model, screen } = openHome(stage.faceURLs)
            const button = findChild(screen, "swapButton")
            // A source face, no target: hidden, and not reachable.
            verify(model.selectedSourceFace.toString() !== "")
            compare(button.opacity, 0)
            verify(!button.enabled)

            // A target without a face keeps it hidden and the prompt up.
            SwapModelFixtures.setTarget(model, "file:///nonexistent/swap_target.jpg", "")
            compare(button.opacity, 0)
            verify(findChild(screen, "targetPrompt").visible)

            SwapModelFixtures.setTarget(model, "file:///nonexistent/swap_target.jpg", stage.faceURLs[2])
            tryCompare(button, "opacity", 1)
            verify(button.enabled)
            verify(!findChild(screen, "targetPrompt").visible)
        }

        // The chosen target face is painted over the picture's bottom-left corner: here the
        // face cannot load, so its teal placeholder shows (offscreen, the loaded face itself
        // goes through a shader effect that draws nothing).
        function test_targetFaceIsDrawn() {
            const { model, screen } = openHome(stage.faceURLs)
            SwapModelFixtures.setTarget(model, stage.targetPicture, stage.faceURLs[2])
            const viewer = findChild(findChild(screen, "targetMedia").item, "mediaLoader").item
            tryCompare(viewer, "isLoaded", true)
            const faces = avatars(viewer)
            compare(faces.length, 1)
            const centre = faces[0].mapToItem(screen, faces[0].width / 2, faces[0].height / 2)
            // Inside the picture's bottom-left corner.
            const picture = viewer.mapToItem(screen, viewer.mediaRect.x, viewer.mediaRect.y)
            verify(centre.x > picture.x && centre.x < picture.x + viewer.mediaRect.width / 2)
            verify(centre.y > picture.y + viewer.mediaRect.height / 2)
            waitForRendering(screen)
            const shot = grabImage(screen)
            const painted = shot.pixel(centre.x, centre.y)
            // result.png is red and grey there; the placeholder mixes in teal (green and blue).
            verify(painted.g > painted.r + 0.15 && painted.b > painted.r + 0.15,
                   `pixel at the avatar: ${painted}`)
        }

        // A group photo: every face of the target is drawn, the first chosen; a tap on another
        // chooses it (and opens no picker), and the swap takes the chosen one.
        function test_groupPhotoFaceIsChosenByTap() {
            const { router, model, screen } = openHome(stage.faceURLs)
            SwapModelFixtures.setTargetFaces(model, stage.targetPicture, [stage.faceURLs[0], stage.faceURLs[1]])
            const viewer = findChild(findChild(screen, "targetMedia").item, "mediaLoader").item
            tryCompare(viewer, "isLoaded", true)
            const faces = avatars(viewer)
            compare(faces.length, 2)
            verify(faces[0].isSelected && !faces[1].isSelected)
            compare(model.selectedTargetFace.toString(), stage.faceURLs[0])
            waitForRendering(screen)
            mouseClick(faces[1])
            compare(model.selectedTargetFace.toString(), stage.faceURLs[1])
            verify(faces[1].isSelected && !faces[0].isSelected)
            compare(router.sheet, undefined)
            // A face not of the target is never taken.
            model.selectedTargetFace = stage.faceURLs[2]
            compare(model.selectedTargetFace.toString(), stage.faceURLs[1])
        }

        function test_tappedFaceBecomesSelected() {
            const { model, screen } = openHome(stage.faceURLs)
            const faces = avatars(screen)
            compare(faces.length, 3)
            verify(faces[0].isSelected)

            mouseClick(faces[2])
            compare(model.selectedSourceFace.toString(), stage.faceURLs[2])
            verify(faces[2].isSelected && !faces[0].isSelected && !faces[1].isSelected)
            // The selected face again keeps it.
            mouseClick(faces[2])
            compare(model.selectedSourceFace.toString(), stage.faceURLs[2])
        }
    }
}
