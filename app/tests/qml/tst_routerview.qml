import QtQuick
import QtQuick.Controls
import QtTest
import Pellora
import Pellora.Testing
import Pellora.Theme

// The main shell: the stack that follows the router's path, the sheet that follows its sheet,
// the top-bar icons, the alert overlay over both, and the ways back (close, swipe, Escape,
// the mouse's back button).
Item {
    id: stage
    width: 390
    height: 844

    // A picture the result screens can show.
    readonly property url picture: "qrc:/logo/logo.svg"

    Component {
        id: shellComponent
        RouterView {
            anchors.fill: parent
            router: Router {}
            // A plain root screen: the home screen would talk to the service on appearance.
            content: Component {
                Rectangle {
                    objectName: "rootScreen"
                    color: "#101010"
                }
            }
        }
    }

    // A root screen that counts its appearances.
    Component {
        id: countingShellComponent
        RouterView {
            anchors.fill: parent
            router: Router {}
            content: Component {
                Rectangle {
                    objectName: "rootScreen"
                    color: "#101010"
                    property int appearances: 0
                    function appear() {
                        appearances += 1
                    }
                }
            }
        }
    }

    Component {
        id: trackedSpyComponent
        SignalSpy {
            signalName: "tracked"
        }
    }

    TestCase {
        id: testCase
        name: "RouterView"
        when: windowShown

        function init() {
            QueueFixtures.clear()
        }
        function cleanup() {
            QueueFixtures.clear()
        }

        function makeShell(properties: var): Item {
            const shell = createTemporaryObject(shellComponent, stage, properties ?? {})
            verify(shell)
            shell.forceActiveFocus()
            return shell
        }

        // The page on top of the stack and the icons of its top bar.
        function topPage(shell: Item): Item {
            return shell.stack.currentItem
        }
        function icon(page: Item, name: string): Item {
            return findChild(page, name)
        }
        function sheetPanel(shell: Item): Item {
            return findChild(shell, "sheetPanel")
        }
        function sheetTitle(shell: Item): string {
            return findChild(findChild(shell, "sheetView"), "sheetTitle").text
        }
        // The sheet has come up (or gone) and stopped moving.
        function waitSheet(shell: Item, up: bool) {
            const sheet = findChild(shell, "sheet")
            const panel = sheetPanel(shell)
            if (up)
                tryVerify(() => sheet.shown && Math.abs(panel.y - sheet.topGap) < 0.5, 3000)
            else
                tryVerify(() => !sheet.shown, 3000)
        }
        function waitStack(shell: Item, depth: int) {
            tryVerify(() => shell.stack.depth === depth && !shell.stack.busy, 3000)
        }

        function test_topBarIconsPresentTheirSheets_data() {
            return [
                { tag: "folder", icon: "folderIcon", route: Route.History, title: qsTrId("swapHistory"),
                  screen: "historyList" },
                { tag: "gear", icon: "gearIcon", route: Route.Settings, title: qsTrId("settings"),
                  screen: "deleteContentRow" }
            ]
        }
        function test_topBarIconsPresentTheirSheets(data) {
            const shell = makeShell()
            compare(shell.router.sheet, undefined)
            mouseClick(icon(topPage(shell), data.icon))
            compare(shell.router.sheet, data.route)
            waitSheet(shell, true)
            compare(sheetTitle(shell), data.title)
            verify(findChild(findChild(shell, "sheetContent").item, data.screen))
            // The stack below is only a picture now: its icons cannot be reached.
            verify(!icon(topPage(shell), data.icon).visible || !topPage(shell).visible
                   || !findChild(shell, "navigationStack").visible)
        }

        // The history's spinner is teal; an empty history says so.
        function test_historySpinnerAndEmptyHistory() {
            const shell = makeShell()
            shell.router.sheet = Route.History
            waitSheet(shell, true)
            const screen = findChild(shell, "sheetContent").item
            compare(Qt.colorEqual(findChild(screen, "historyLoading").contentItem.color, Theme.brandTeal), true)
            tryVerify(() => screen.history.isLoaded, 5000)
            if (screen.history.count > 0)
                skip("this machine's test user has a history")
            const empty = findChild(screen, "historyEmpty")
            verify(empty.visible)
            compare(empty.children[0].text, qsTrId("historyEmptyTitle"))
            compare(empty.children[1].text, qsTrId("historyEmptyHint"))
        }

        // Setting another route while a sheet is up replaces its screen and title.
        function test_anotherRouteReplacesTheSheet() {
            const shell = makeShell()
            shell.router.sheet = Route.Settings
            waitSheet(shell, true)
            shell.router.sheet = Route.History
            compare(sheetTitle(shell), qsTrId("swapHistory"))
            verify(findChild(findChild(shell, "sheetContent").item, "historyList"))
        }

        // Where the box is drawn: over the stack, or over the sheet (inside it).
        function alertHost(shell: Item, overSheet: bool): Item {
            return overSheet ? findChild(shell, "sheet") : findChild(shell, "navigationStack").parent.parent
        }

        // A confirmation with a note queued behind it, answered once in each way, over the stack
        // and over a sheet: only the box answered goes, the next takes its place, and neither the
        // sheet nor the stack moves. A second answer to the same box (another live overlay, Escape
        // with a click) is stale and does nothing.
        function test_answeringADialogKeepsTheNext_data() {
            const rows = []
            for (const where of [{ name: "over the stack", overSheet: false },
                                 { name: "over a sheet", overSheet: true }]) {
                rows.push({ tag: "first button " + where.name, overSheet: where.overSheet,
                            answer: "alertFirstButton", ran: 0 })
                rows.push({ tag: "second button " + where.name, overSheet: where.overSheet,
                            answer: "alertSecondButton", ran: 1 })
                rows.push({ tag: "Escape " + where.name, overSheet: where.overSheet,
                            answer: "Escape", ran: 0 })
                rows.push({ tag: "both buttons at once " + where.name, overSheet: where.overSheet,
                            answer: "both buttons", ran: 1 })
            }
            return rows
        }
        function test_answeringADialogKeepsTheNext(data) {
            const shell = makeShell()
            shell.router.showResult(stage.picture, stage.picture)
            waitStack(shell, 2)
            if (data.overSheet) {
                mouseClick(icon(topPage(shell), "gearIcon"))
                waitSheet(shell, true)
            }
            let ran = 0
            QueueFixtures.appendConfirm("First question?", () => { ran += 1 })
            QueueFixtures.appendSuccess("Second note")
            const host = alertHost(shell, data.overSheet)
            const body = findChild(host, "alertBody")
            compare(body.text, "First question?")
            tryVerify(() => body.visible && body.opacity > 0)
            if (data.overSheet) {
                // Drawn over the sheet, inside it; the sheet's own controls are out of reach.
                const panel = sheetPanel(shell)
                const where = body.mapToItem(shell, 0, 0)
                verify(where.y > panel.y && where.y < panel.y + panel.height)
                verify(!findChild(findChild(shell, "sheetView"), "sheetCloseButton").visible
                       || !findChild(shell, "sheetView").visible)
            }
            const first = DialogManager.front.identity
            if (data.answer === "Escape")
                keyClick(Qt.Key_Escape)
            else if (data.answer === "both buttons")
                // Two answers within one event, as two handlers under one press give them.
                findChild(host, "alertSecondButton").tapped(), findChild(host, "alertFirstButton").tapped()
            else {
                waitForRendering(host)
                mouseClick(findChild(host, data.answer))
            }
            compare(ran, data.ran)
            compare(DialogManager.dialogs.length, 1)
            verify(DialogManager.front.identity !== first)
            tryCompare(findChild(host, "alertBody"), "text", "Second note")
            compare(shell.router.sheet, data.overSheet ? Route.Settings : undefined)
            compare(shell.router.path, [Route.Result])
            // A late answer to the first box, as a second live overlay would give, is stale.
            DialogManager.dismissDialog(first)
            DialogManager.confirmDialog(first)
            compare(DialogManager.dialogs.length, 1)

            mouseClick(findChild(host, "alertFirstButton"))
            verify(DialogManager.isEmpty)
            compare(shell.router.sheet, data.overSheet ? Route.Settings : undefined)
            compare(shell.router.path, [Route.Result])
        }

        // While a box is up, the mouse's back button neither answers it nor goes back past it.
        function test_backButtonWaitsForTheAlert_data() {
            return [
                { tag: "over the stack", overSheet: false },
                { tag: "over a sheet", overSheet: true }
            ]
        }
        function test_backButtonWaitsForTheAlert(data) {
            const shell = makeShell()
            shell.router.showResult(stage.picture, stage.picture)
            waitStack(shell, 2)
            if (data.overSheet) {
                shell.router.sheet = Route.History
                waitSheet(shell, true)
            }
            QueueFixtures.appendError("noResponse")
            mouseClick(shell, 200, 100, Qt.BackButton)
            compare(DialogManager.dialogs.length, 1)
            compare(shell.router.sheet, data.overSheet ? Route.History : undefined)
            compare(shell.router.path, [Route.Result])
        }

        function test_resultScreenHasBothIcons() {
            const shell = makeShell()
            shell.router.showResult(stage.picture, stage.picture)
            waitStack(shell, 2)
            const page = topPage(shell)
            compare(page.route, Route.Result)
            for (const name of ["folderIcon", "gearIcon", "backButton"])
                verify(icon(page, name).visible, name)
            verify(!icon(shell.stack.get(0), "backButton").visible)
            mouseClick(icon(page, "gearIcon"))
            compare(shell.router.sheet, Route.Settings)
        }

        // The root screen appears when the shell starts and again each time the stack above it
        // empties, never while something is only pushed over it.
        function test_rootAppearsWhenItBecomesTheTop() {
            const shell = createTemporaryObject(countingShellComponent, stage)
            const root = shell.stack.get(0).screenItem
            compare(root.appearances, 1)
            shell.router.showResult(stage.picture, stage.picture)
            waitStack(shell, 2)
            compare(root.appearances, 1)
            shell.router.path = [Route.Result, Route.Result]
            waitStack(shell, 3)
            shell.router.pop()
            waitStack(shell, 2)
            compare(root.appearances, 1)
            shell.router.pop()
            waitStack(shell, 1)
            compare(root.appearances, 2)
            // Nothing left to pop.
            verify(!shell.router.pop())
            compare(shell.router.path.length, 0)
        }

        // "Result screen" is reported each time a result becomes the top of the stack, and never
        // for what only covers it for a while.
        function test_resultAppearsWhenItBecomesTheTop() {
            const shell = makeShell()
            // Each result screen reports through its own events, heard from the moment its page
            // is pushed (it appears once the push has finished).
            const pushResult = () => {
                shell.router.showResult(stage.picture, stage.picture)
                return createTemporaryObject(trackedSpyComponent, stage,
                                             { target: topPage(shell).screenItem.usageEvents })
            }
            const shown = spy => spy.signalArguments.filter(
                              call => call[0] === "SCREEN_SHOWN" && call[1]["Screen Name"] === "Result screen").length
            const first = pushResult()
            waitStack(shell, 2)
            tryCompare(first, "count", 1)
            compare(shown(first), 1)

            // A sheet, then an alert over the result: still once.
            shell.router.sheet = Route.History
            waitSheet(shell, true)
            shell.router.sheet = undefined
            waitSheet(shell, false)
            QueueFixtures.appendError("noResponse")
            tryVerify(() => findChild(shell, "alertBody") && findChild(shell, "alertBody").visible)
            QueueFixtures.clear()
            wait(50)
            compare(shown(first), 1)

            // A second result on top, then popped: each time one becomes the top.
            const second = pushResult()
            waitStack(shell, 3)
            tryVerify(() => shown(second) === 1)
            compare(shown(first), 1)
            shell.router.pop()
            waitStack(shell, 2)
            tryVerify(() => shown(first) === 2)
            wait(50)
            compare(shown(first), 2)
            compare(shown(second), 1)
        }

        function test_swipeDownDismissesAndTheIconPresentsAgain() {
            const shell = makeShell()
            mouseClick(icon(topPage(shell), "folderIcon"))
            waitSheet(shell, true)
            const title = findChild(findChild(shell, "sheetView"), "sheetTitle")
            mouseDrag(title, title.width / 2, title.height / 2, 0, 320, Qt.LeftButton,
                      Qt.NoModifier, 10)
            compare(shell.router.sheet, undefined)
            waitSheet(shell, false)
            mouseClick(icon(topPage(shell), "folderIcon"))
            compare(shell.router.sheet, Route.History)
            waitSheet(shell, true)
        }

        // A short pull springs back; the sheet stays.
        function test_shortPullKeepsTheSheet() {
            const shell = makeShell()
            mouseClick(icon(topPage(shell), "folderIcon"))
            waitSheet(shell, true)
            const title = findChild(findChild(shell, "sheetView"), "sheetTitle")
            mouseDrag(title, title.width / 2, title.height / 2, 0, 40, Qt.LeftButton,
                      Qt.NoModifier, 400)
            compare(shell.router.sheet, Route.History)
            waitSheet(shell, true)
        }

        // A sheet sliding away takes no more taps: a second tap of a double tap lands on it.
        function test_closingSheetTakesNoTaps() {
            const shell = makeShell()
            shell.router.sheet = Route.Settings
            waitSheet(shell, true)
            const row = findChild(findChild(shell, "sheetContent").item, "deleteContentRow")
            const where = row.mapToItem(shell, row.width / 2, row.height / 2)
            shell.router.sheet = undefined
            mouseClick(shell, where.x, where.y)
            verify(DialogManager.isEmpty)
            compare(shell.router.sheet, undefined)
            waitSheet(shell, false)
        }

        function test_closeButtonDismisses() {
            const shell = makeShell()
            shell.router.sheet = Route.Settings
            waitSheet(shell, true)
            mouseClick(findChild(findChild(shell, "sheetView"), "sheetCloseButton"))
            compare(shell.router.sheet, undefined)
            waitSheet(shell, false)
        }

        // A second result over a first is a second screen; each back removes one, and the back
        // navigation is written into the router's path.
        function test_stackFollowsThePath() {
            const shell = makeShell()
            shell.router.showResult(stage.picture, stage.picture)
            shell.router.showResult(stage.picture, stage.picture)
            waitStack(shell, 3)
            compare(shell.router.path, [Route.Result, Route.Result])

            mouseClick(icon(topPage(shell), "backButton"))
            compare(shell.router.path, [Route.Result])
            waitStack(shell, 2)

            shell.router.path = []
            waitStack(shell, 1)
            compare(topPage(shell).route, Route.Swap)
        }

        function test_backKeysAndButtons_data() {
            return [
                { tag: "Escape", back: shell => keyClick(Qt.Key_Escape) },
                { tag: "mouse back button", back: shell => mouseClick(shell, 200, 400, Qt.BackButton) }
            ]
        }
        function test_backKeysAndButtons(data) {
            const shell = makeShell()
            shell.router.showResult(stage.picture, stage.picture)
            waitStack(shell, 2)
            shell.router.sheet = Route.History
            waitSheet(shell, true)
            // The sheet closes first, then the result screen is popped.
            data.back(shell)
            compare(shell.router.sheet, undefined)
            compare(shell.router.path.length, 1)
            waitSheet(shell, false)
            data.back(shell)
            compare(shell.router.path.length, 0)
            waitStack(shell, 1)
            // Nothing left to go back to: nothing happens.
            data.back(shell)
            compare(shell.router.path.length, 0)
        }

        // Escape answers the front alert (as its first button) before anything else.
        function test_escapeCancelsTheAlertFirst() {
            const shell = makeShell()
            let confirmed = false
            shell.router.sheet = Route.Settings
            waitSheet(shell, true)
            QueueFixtures.appendConfirm("Sure?", () => { confirmed = true })
            keyClick(Qt.Key_Escape)
            verify(DialogManager.isEmpty)
            verify(!confirmed)
            compare(shell.router.sheet, Route.Settings)
        }
    }
}
