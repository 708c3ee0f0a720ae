import QtQuick
import QtTest
import Qt.labs.folderlistmodel
import Pellora
import Pellora.Testing

// The picker sheet: what a folder shows for each destination and in which order, the ways a
// file is picked or a folder entered, and that cancelling picks nothing and changes nothing.
Item {
    id: stage

    width: 390
    height: 844

TestCase {
    id: test

    name: "MediaPicker"
    when: windowShown

    // Newest first: a video, two pictures of the upload's types, and files no upload takes.
    readonly property var entries: [
        { name: "Trips/", age: 5000 },
        { name: "notes.txt", age: 5 },
        { name: "clip.mp4", age: 10 },
        { name: "scan.bmp", age: 20 },
        { name: "middle.jpg", age: 100 },
        { name: "old.png", age: 1000 }
    ]

    Component {
        id: routerComponent
        Router {}
    }
    Component {
        id: pickerComponent
        MediaPicker {
            anchors.fill: parent
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: shellComponent
        RouterView {
            anchors.fill: parent
            router: Router {}
            content: Component {
                Rectangle { color: "#101010" }
            }
        }
    }

    function cleanup() {
        QueueFixtures.clear()
    }

    // A picker over a fresh folder of `entries`; the swap model stays out of it (no upload).
    function openPicker(destination: int): var {
        const router = createTemporaryObject(routerComponent, stage)
        router.sheet = destination === MediaContent.Source ? Route.SourcePicker : Route.TargetPicker
        const folder = FolderFixtures.makeFolder(test.entries)
        const picker = createTemporaryObject(pickerComponent, stage, {
            router: router, model: null, destination: destination, startFolder: folder
        })
        tryVerify(() => picker.files.status === FolderListModel.Ready)
        picker.forceActiveFocus()
        return { router: router, picker: picker, folder: folder,
                 finished: createTemporaryObject(spyComponent, test, { target: picker, signalName: "finished" }) }
    }

    // As a person types it, key by key.
    function typeText(text: string) {
        for (const character of text)
            keyClick(character)
    }

    function shown(picker: var): var {
        const names = []
        for (let i = 0; i < picker.files.count; ++i)
            names.push(picker.files.get(i, "fileName"))
        return names
    }

    function test_folderShowsWhatTheDestinationTakes_data() {
        return [
            { tag: "source", destination: MediaContent.Source, names: ["Trips", "middle.jpg", "old.png"] },
            { tag: "target", destination: MediaContent.Target,
              names: ["Trips", "clip.mp4", "middle.jpg", "old.png"] }
        ]
    }
    // Folders first, then the newest file first; a type the upload refuses never shows.
    function test_folderShowsWhatTheDestinationTakes(data) {
        const opened = openPicker(data.destination)
        tryCompare(opened.picker.grid, "count", data.names.length)
        compare(shown(opened.picker), data.names)
        // The video carries its mark; the pictures do not.
        waitForRendering(opened.picker.grid)
        for (let i = 0; i < opened.picker.grid.count; ++i) {
            opened.picker.grid.currentIndex = i
            const tile = opened.picker.grid.currentItem
            compare(tile.isVideo, tile.name === "clip.mp4", tile.name)
        }
    }

    function test_pickOrNavigate_data() {
        return [
            { tag: "tap on a file", how: "tap", which: "middle.jpg", picked: "middle.jpg" },
            { tag: "Enter on a file reached by the arrows", how: "keys", which: "middle.jpg", picked: "middle.jpg" },
            { tag: "tap on a folder", how: "tap", which: "Trips", folder: "Trips" },
            { tag: "typed absolute path", how: "type", typed: "%/old.png", picked: "old.png" },
            { tag: "typed name in the folder", how: "type", typed: "middle.jpg", picked: "middle.jpg" },
            { tag: "typed file URL", how: "type", typed: "file://%/old.png", picked: "old.png" },
            { tag: "typed path through a parent", how: "type", typed: "%/Trips/../middle.jpg", picked: "middle.jpg" },
            { tag: "typed path, then Open", how: "typeOpen", typed: "%/old.png", picked: "old.png" },
            { tag: "typed folder", how: "type", typed: "%/Trips/", folder: "Trips" },
            { tag: "typed file of a refused type", how: "type", typed: "%/notes.txt", note: "pickerRefused" },
            { tag: "typed path to nothing", how: "type", typed: "%/gone.jpg", note: "pickerNotFound" }
        ]
    }
    // A file picked goes to the coordinator and closes the sheet; a folder is entered; a path
    // that names nothing to pick says so and leaves the sheet up.
    function test_pickOrNavigate(data) {
        const opened = openPicker(MediaContent.Target)
        const picker = opened.picker
        const base = opened.folder.toString()
        tryCompare(picker.grid, "count", 4)
        const index = shown(picker).indexOf(data.which)
        if (data.how === "tap") {
            waitForRendering(picker.grid)
            picker.grid.currentIndex = index
            mouseClick(picker.grid.currentItem)
        } else if (data.how === "keys") {
            picker.grid.forceActiveFocus()
            compare(picker.grid.currentIndex, 0)
            for (let i = 0; i < index; ++i)
                keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Return)
        } else {
            keyClick(Qt.Key_L, Qt.ControlModifier)
            verify(picker.pathField.activeFocus)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText(data.typed.replace("%", picker.pathField.text))
            if (data.how === "typeOpen")
                mouseClick(findChild(picker, "pickerOpen"))
            else
                keyClick(Qt.Key_Return)
        }

        if (data.picked) {
            compare(opened.finished.count, 1)
            compare(opened.finished.signalArguments[0][0].map(String), [base + "/" + data.picked])
            compare(opened.router.sheet, undefined)
            return
        }
        compare(opened.finished.count, 0)
        verify(opened.router.sheet !== undefined)
        if (data.folder) {
            tryVerify(() => picker.files.folder.toString() === base + "/" + data.folder)
            compare(picker.note, "")
            verify(picker.pathField.text.endsWith("/" + data.folder))
            // And back up.
            mouseClick(findChild(picker, "pickerUp"))
            tryVerify(() => picker.files.folder.toString() === base)
        } else {
            compare(picker.note, qsTrId(data.note))
            verify(findChild(picker, "pickerNote").visible)
        }
    }

    function test_cancelPicksNothing_data() {
        return [
            { tag: "Cancel, source", destination: MediaContent.Source, how: "cancel" },
            { tag: "Cancel, target", destination: MediaContent.Target, how: "cancel" },
            { tag: "Escape in the shell, typing a path", destination: MediaContent.Target, how: "escape" }
        ]
    }
    // Cancel and Escape close the sheet and change nothing else: no overlay, no content.
    function test_cancelPicksNothing(data) {
        const overlays = createTemporaryObject(spyComponent, test, {
            target: InteractionManager, signalName: "preloadersChanged"
        })
        let router
        if (data.how === "escape") {
            const shell = createTemporaryObject(shellComponent, stage)
            router = shell.router
            router.sheet = Route.TargetPicker
            const picker = findChild(shell, "sheetContent")
            tryVerify(() => picker.item && picker.item.visible)
            keyClick(Qt.Key_L, Qt.ControlModifier)
            tryVerify(() => picker.item.pathField.activeFocus)
            typeText("x")
            keyClick(Qt.Key_Escape)
        } else {
            const opened = openPicker(data.destination)
            router = opened.router
            mouseClick(findChild(opened.picker, "pickerCancel"))
            compare(opened.finished.count, 1)
            compare(opened.finished.signalArguments[0][0].length, 0)
        }
        compare(router.sheet, undefined)
        wait(100)
        compare(overlays.count, 0)
        compare(router.swapModel.content.toString(), "")
        // The queue outlives the spy: it stops listening before it goes.
        overlays.target = null
    }
}
}
