import QtQuick
import QtTest
import Pellora

// The compare stack and the result screen over two small pictures of the test folder.
Item {
    id: stage
    width: 390
    height: 700

    readonly property url originPicture: Qt.resolvedUrl("data/origin.png")
    readonly property url resultPicture: Qt.resolvedUrl("data/result.png")
    readonly property url missingPicture: Qt.resolvedUrl("data/missing.png")

    Component {
        id: stackComponent
        MediaContentStack {
            width: 390
            height: 600
        }
    }
    Component {
        id: screenComponent
        ResultScreen {
            width: 390
            height: 700
        }
    }

    TestCase {
        id: testCase
        name: "ResultScreen"
        when: windowShown

        SignalSpy {
            id: trackedSpy
            signalName: "tracked"
        }

        function loadedStack(origin: url, result: url): Item {
            const stack = createTemporaryObject(stackComponent, stage, { origin: origin, result: result })
            verify(stack)
            return stack
        }

        function test_dividerFollowsTheFinger_data() {
            // The finger goes down at x = 60 and passes through `moves`; a move shorter than the
            // 10-point threshold is a tap, which shows the origin.
            return [
                { tag: "to x = 120", moves: [90, 120], divider: 120, tap: false },
                { tag: "back and forth", moves: [200, 150], divider: 150, tap: false },
                { tag: "into negative x", moves: [30, -40], divider: 0, tap: false },
                { tag: "shorter than 10 points", moves: [64, 69], divider: 0, tap: true }
            ]
        }
        function test_dividerFollowsTheFinger(data) {
            const stack = loadedStack(stage.originPicture, stage.resultPicture)
            tryCompare(stack, "isUpperContentLoaded", true)
            tryCompare(stack, "isBelowContentLoaded", true)
            const layer = findChild(stack, "resultLayer")
            const window = findChild(stack, "resultWindow")
            const y = layer.height / 2

            mousePress(layer, 60, y)
            for (const x of data.moves)
                mouseMove(layer, x, y, -1, Qt.LeftButton)
            compare(stack.dragOffset, data.divider)
            // The result is cut away left of the divider.
            compare(window.x, data.divider)
            compare(window.width, layer.width - data.divider)

            mouseRelease(layer, data.moves[data.moves.length - 1], y)
            // Back at once, with no animation.
            compare(stack.dragOffset, 0)
            compare(window.x, 0)
            compare(stack.isUpperContentHidden, data.tap)
        }

        function test_tapFlipsOnceTheOriginHasLoaded() {
            const stack = loadedStack(stage.originPicture, stage.resultPicture)
            const layers = findChild(stack, "compareLayers")
            const upper = findChild(stack, "resultLayer")
            tryCompare(stack, "isBelowContentLoaded", true)
            mouseClick(layers)
            compare(stack.isUpperContentHidden, true)
            tryCompare(upper, "opacity", 0)
            mouseClick(layers)
            compare(stack.isUpperContentHidden, false)
            tryCompare(upper, "opacity", 1)
            // The keyboard flips it too.
            layers.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(stack.isUpperContentHidden, true)
            compare(layers.Accessible.name, qsTrId("a11yCompareStack"))

            // With the result hidden, a drag moves no divider over the origin.
            const y = upper.height / 2
            mousePress(upper, 60, y)
            for (const x of [90, 150])
                mouseMove(upper, x, y, -1, Qt.LeftButton)
            compare(stack.dragOffset, 0)
            compare(findChild(stack, "dividerLine").visible, false)
            mouseRelease(upper, 150, y)
        }

        function test_tapBeforeTheOriginHasLoadedDoesNothing() {
            const stack = loadedStack(stage.missingPicture, stage.resultPicture)
            tryCompare(stack, "isUpperContentLoaded", true)
            mouseClick(findChild(stack, "compareLayers"))
            compare(stack.isUpperContentHidden, false)
            compare(findChild(stack, "resultLayer").opacity, 1)
            // Nor is the hint shown while the origin is missing.
            compare(findChild(stack, "resultHint").opacity, 0)
        }

        function test_originNeverShowsBeforeTheResult() {
            // The result never loads: the origin, loaded, stays hidden.
            const stack = loadedStack(stage.originPicture, stage.missingPicture)
            const origin = findChild(stack, "originViewer")
            tryCompare(stack, "isBelowContentLoaded", true)
            wait(100)
            compare(stack.isUpperContentLoaded, false)
            compare(origin.opacity, 0)
            compare(findChild(stack, "resultHint").opacity, 1)

            const both = loadedStack(stage.originPicture, stage.resultPicture)
            const bothOrigin = findChild(both, "originViewer")
            let shownEarly = false
            bothOrigin.opacityChanged.connect(() => {
                if (bothOrigin.opacity > 0 && !both.isUpperContentLoaded)
                    shownEarly = true
            })
            tryCompare(both, "isUpperContentLoaded", true)
            compare(bothOrigin.opacity, 1)
            verify(!shownEarly)
        }

        function test_withoutResultOnlyNoContent() {
            const screen = createTemporaryObject(screenComponent, stage, { origin: "", result: "" })
            const noContent = findChild(screen, "noContent")
            verify(noContent.visible)
            compare(noContent.text, qsTrId("noContent"))
            verify(!findChild(screen, "shareButton").visible)
            verify(!findChild(screen, "saveButton").visible)
            compare(findChild(screen, "compareStack"), null)
        }

        function test_shareButtonReportsAndOpensTheSheet() {
            const screen = createTemporaryObject(screenComponent, stage, {
                origin: stage.originPicture, result: stage.resultPicture })
            trackedSpy.target = screen.usageEvents
            trackedSpy.clear()
            screen.appear()
            compare(trackedSpy.count, 1)
            compare(trackedSpy.signalArguments[0][0], "SCREEN_SHOWN")
            compare(trackedSpy.signalArguments[0][1]["Screen Name"], "Result screen")
            verify(!findChild(screen, "noContent").visible)
            const share = findChild(screen, "shareButton")
            verify(share.visible)
            compare(share.text, qsTrId("share"))
            compare(findChild(screen, "saveButton").text, qsTrId("save"))

            mouseClick(share)
            compare(trackedSpy.count, 2)
            compare(trackedSpy.signalArguments[1][0], "BUTTON_TAPPED")
            compare(trackedSpy.signalArguments[1][1]["Button Name"], "Share result")
            compare(screen.isSharing, true)
            const sheet = findChild(screen, "shareSheet")
            tryCompare(sheet, "opened", true)
            // The picture is offered as a picture.
            tryVerify(() => findChild(sheet.contentItem, "share_copy") !== null)
            compare(findChild(sheet.contentItem, "share_copy").text, qsTrId("copyPicture"))
            compare(findChild(sheet.contentItem, "nothingToShare").visible, false)

            sheet.close()
            tryCompare(screen, "isSharing", false)
        }

        function test_shareSheetItems_data() {
            return [
                { tag: "picture", url: stage.resultPicture, copy: "copyPicture", nothing: false },
                { tag: "video", url: Qt.resolvedUrl("data/clip.mp4"), copy: "copyFile", nothing: false },
                { tag: "missing picture", url: stage.missingPicture, copy: "", nothing: true }
            ]
        }
        function test_shareSheetItems(data) {
            const view = createTemporaryObject(shareViewComponent, stage, { activityItems: [data.url] })
            compare(findChild(view, "nothingToShare").visible, data.nothing)
            const copy = findChild(view, "share_copy")
            if (data.nothing)
                compare(copy, null)
            else
                compare(copy.text, qsTrId(data.copy))
        }

        Component {
            id: shareViewComponent
            ShareSheetView {
                width: 390
            }
        }
    }
}
