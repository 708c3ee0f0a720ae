import QtQuick
import QtTest
import Pellora
import Pellora.Testing

// The alert overlay over the shared dialog queue and the loading screen's rules.
Item {
    id: stage
    width: 390
    height: 844

    property int contentTaps: 0

    Component {
        id: alertOverlayComponent
        AlertOverlay {
            anchors.fill: parent
            // The screen underneath: one big tap target counting taps.
            Rectangle {
                anchors.fill: parent
                color: "#202020"
                TapHandler {
                    onTapped: stage.contentTaps += 1
                }
            }
        }
    }
    Component {
        id: loadingComponent
        LoadingScreen {
            anchors.fill: parent
        }
    }
    Component {
        id: loadingOverlayComponent
        LoadingOverlay {
            anchors.fill: parent
        }
    }
    // The loading overlay over a screen that has the keyboard, as in the window.
    Component {
        id: focusedLoadingComponent
        LoadingOverlay {
            anchors.fill: parent
            Rectangle {
                objectName: "focusedContent"
                anchors.fill: parent
                focus: true
                color: "#202020"
            }
        }
    }

    TestCase {
        id: testCase
        name: "Overlays"
        when: windowShown

        function init() {
            QueueFixtures.clear()
            stage.contentTaps = 0
        }
        function cleanup() {
            QueueFixtures.clear()
        }

        // A button of the alert on screen, once a frame has laid the box out.
        function button(overlay: Item, name: string): Item {
            waitForRendering(overlay.overlayItem)
            return findChild(overlay.overlayItem, name)
        }

        function test_buttonsPerKind_data() {
            return [
                { tag: "error", make: () => QueueFixtures.appendError("faceNotFound"),
                  title: qsTrId("errorTitle"), first: qsTrId("ok"), second: false },
                { tag: "success", make: () => QueueFixtures.appendSuccess("Saved"),
                  title: qsTrId("success"), first: qsTrId("ok"), second: false },
                { tag: "confirm", make: () => QueueFixtures.appendConfirm("Delete?", () => {}),
                  title: qsTrId("pleaseConfirm"), first: qsTrId("no"), second: true }
            ]
        }
        function test_buttonsPerKind(data) {
            const overlay = createTemporaryObject(alertOverlayComponent, stage)
            verify(!overlay.isPresenting)
            data.make()
            verify(overlay.isPresenting)
            compare(findChild(overlay.overlayItem, "alertTitle").text, data.title)
            compare(button(overlay, "alertFirstButton").text, data.first)
            compare(button(overlay, "alertSecondButton").visible, data.second)
        }

        function test_errorBodyIsTheMessageNotThePayload() {
            const overlay = createTemporaryObject(alertOverlayComponent, stage)
            QueueFixtures.appendError("unknown")
            compare(findChild(overlay.overlayItem, "alertBody").text, qsTrId("error"))
        }

        function test_firstButtonOnlyDismisses() {
            const overlay = createTemporaryObject(alertOverlayComponent, stage)
            let ran = 0
            QueueFixtures.appendConfirm("Delete?", () => { ran += 1 })
            mouseClick(button(overlay, "alertFirstButton"))
            compare(DialogManager.isEmpty, true)
            compare(ran, 0)
            verify(!overlay.isPresenting)
        }

        function test_secondButtonDismissesThenRunsTheAction() {
            const overlay = createTemporaryObject(alertOverlayComponent, stage)
            const seen = []
            QueueFixtures.appendConfirm("Delete?", () => { seen.push(DialogManager.dialogs.length) })
            QueueFixtures.appendSuccess("waiting behind")
            mouseClick(button(overlay, "alertSecondButton"))
            // The action ran once, after its box had left the queue.
            compare(seen, [1])
            // The next dialog is on screen now.
            tryCompare(findChild(overlay.overlayItem, "alertBody"), "text", "waiting behind")
        }

        function test_keyboardAnswers_data() {
            return [
                { tag: "Enter on the first button", key: Qt.Key_Return, ran: 0 },
                { tag: "Tab then Space on the second", key: Qt.Key_Space, tab: true, ran: 1 }
            ]
        }
        function test_keyboardAnswers(data) {
            const overlay = createTemporaryObject(alertOverlayComponent, stage)
            let ran = 0
            QueueFixtures.appendConfirm("Delete?", () => { ran += 1 })
            tryVerify(() => button(overlay, "alertFirstButton").activeFocus)
            if (data.tab)
                keyClick(Qt.Key_Tab)
            keyClick(data.key)
            compare(DialogManager.isEmpty, true)
            compare(ran, data.ran)
        }

        function test_darkLayerSwallowsTaps() {
            const overlay = createTemporaryObject(alertOverlayComponent, stage)
            QueueFixtures.appendError("noResponse")
            mouseClick(overlay, 20, 20)
            mouseClick(overlay, overlay.width - 20, overlay.height - 20)
            compare(stage.contentTaps, 0)
            compare(DialogManager.dialogs.length, 1)
            verify(overlay.isPresenting)
            // With the box gone, the content takes taps again.
            mouseClick(button(overlay, "alertFirstButton"))
            mouseClick(overlay, 20, 20)
            compare(stage.contentTaps, 1)
        }

        function test_threeErrorsShowOneAfterAnother() {
            const overlay = createTemporaryObject(alertOverlayComponent, stage)
            QueueFixtures.appendError("faceNotFound")
            QueueFixtures.appendError("noResponse")
            QueueFixtures.appendError("sizeLimitExceeded")
            const bodies = []
            while (overlay.isPresenting) {
                const shown = overlay.shownDialog.identity
                bodies.push(findChild(overlay.overlayItem, "alertBody").text)
                mouseClick(button(overlay, "alertFirstButton"))
                // The next box comes once the click is over.
                tryVerify(() => !overlay.isPresenting || overlay.shownDialog.identity !== shown)
            }
            compare(bodies, [qsTrId("faceNotFound"), qsTrId("failedProcess"), qsTrId("sizeError").arg("30")])
        }

        // The loading screen made from a preloader's messages.
        function test_loadingScreenRules_data() {
            return [
                { tag: "no message", messages: [], logo: false, cancel: false,
                  titleBlock: false, message: "", messageFont: "title" },
                { tag: "one message", messages: ["Loading faces"], logo: false, cancel: false,
                  titleBlock: false, message: "Loading faces", messageFont: "title" },
                { tag: "swap", messages: ["Doing magic", "On its way"], logo: true, cancel: true,
                  titleBlock: true, message: "On its way", messageFont: "button" },
                { tag: "three messages", messages: ["First", "Second", "Third"], logo: false,
                  cancel: false, titleBlock: true, message: "Third", messageFont: "button" },
                { tag: "no message, logo and close", messages: [], logo: true, cancel: true,
                  titleBlock: false, message: "", messageFont: "title" }
            ]
        }
        function test_loadingScreenRules(data) {
            const overlay = createTemporaryObject(loadingOverlayComponent, stage)
            let cancelled = 0
            QueueFixtures.appendPreloader(data.messages, data.logo,
                                          data.cancel ? () => { cancelled += 1 } : undefined)
            const screen = overlay.overlayItem.children[0]
            const titleBlock = findChild(screen, "loadingTitleBlock")
            const message = findChild(screen, "loadingMessage")
            compare(titleBlock.visible, data.titleBlock)
            if (data.titleBlock)
                compare(titleBlock.text, data.messages[0])
            compare(message.text, data.message)
            compare(message.font.pixelSize, data.messageFont === "title" ? 34 : 19)
            compare(findChild(screen, "loadingLogo").visible, data.logo)
            const close = findChild(screen, "loadingCloseButton")
            compare(close.visible, data.cancel)
            if (data.cancel) {
                mouseClick(close)
                compare(cancelled, 1)
            }
            // The second of three messages is never shown.
            if (data.messages.length === 3)
                verify(titleBlock.text !== "Second" && message.text !== "Second")
        }

        // The loading screen takes the keyboard while up: Escape runs its cancel (when it has
        // one), and the screen under it has the keyboard back once it is gone.
        function test_loadingScreenTakesTheKeyboard_data() {
            return [
                { tag: "with cancel", cancel: true },
                { tag: "without cancel", cancel: false }
            ]
        }
        function test_loadingScreenTakesTheKeyboard(data) {
            const overlay = createTemporaryObject(focusedLoadingComponent, stage)
            const content = findChild(overlay, "focusedContent")
            content.forceActiveFocus()
            verify(content.activeFocus)
            let cancelled = 0
            QueueFixtures.appendPreloader(["Doing magic", "On its way"], true,
                                          data.cancel ? () => { cancelled += 1 } : undefined)
            keyClick(Qt.Key_Escape)
            compare(cancelled, data.cancel ? 1 : 0)
            QueueFixtures.removeFrontPreloader()
            verify(content.activeFocus)
        }

        function test_loadingOverlayFollowsTheQueue() {
            const overlay = createTemporaryObject(loadingOverlayComponent, stage)
            verify(!overlay.isPresenting)
            QueueFixtures.appendPreloader(["A"], false)
            QueueFixtures.appendPreloader(["B"], false)
            const message = () => findChild(overlay.overlayItem, "loadingMessage").text
            compare(message(), "A")
            QueueFixtures.removeFrontPreloader()
            compare(message(), "B")
            QueueFixtures.clear()
            verify(!overlay.isPresenting)
        }

        function test_loadingScreenAnimatesFromItsStartValues() {
            const screen = createTemporaryObject(loadingComponent, stage, { title: "Loading faces" })
            tryVerify(() => screen.animationOffset > -1, 3000, "the shimmer moves")
            tryVerify(() => screen.glow > 0, 3000, "the logo glows")
        }
    }
}
