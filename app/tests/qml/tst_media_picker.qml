import QtQuick
import QtTest
import QtQuick.Dialogs
import Pellora

// The picker sheet: cancelling closes the sheet and changes nothing else.
Item {
    id: stage

    width: 390
    height: 844

TestCase {
    id: test

    name: "MediaPicker"
    when: windowShown

    Component {
        id: routerComponent
        Router {}
    }
    Component {
        id: pickerComponent
        MediaPicker {}
    }

    function test_cancelClosesTheSheetOnly_data() {
        return [
            { tag: "source", destination: MediaContent.Source, route: Route.SourcePicker },
            { tag: "target", destination: MediaContent.Target, route: Route.TargetPicker }
        ]
    }
    function test_cancelClosesTheSheetOnly(data) {
        const router = createTemporaryObject(routerComponent, stage)
        router.sheet = data.route
        const picker = createTemporaryObject(pickerComponent, stage, {
            router: router, model: router.swapModel, destination: data.destination
        })
        // Opened at once, one file, the destination's filter.
        tryVerify(() => picker.dialog.visible)
        compare(picker.dialog.fileMode, FileDialog.OpenFile)
        compare(picker.dialog.nameFilters.length, 1)
        compare(picker.dialog.nameFilters[0].indexOf("*.mp4") >= 0, data.destination === MediaContent.Target)

        const overlays = createTemporaryObject(spyComponent, test, { target: InteractionManager })
        picker.dialog.reject()
        compare(router.sheet, undefined)
        wait(100)
        compare(overlays.count, 0)
        compare(router.swapModel.content.toString(), "")
    }

    Component {
        id: spyComponent
        SignalSpy {
            signalName: "preloadersChanged"
        }
    }
}
}
