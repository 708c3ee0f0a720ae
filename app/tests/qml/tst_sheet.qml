import QtQuick
import QtTest
import Pellora
import Pellora.Theme

Item {
    id: stage
    width: 390
    height: 600

    Component {
        id: sheetComponent
        SheetView {
            anchors.fill: parent
            Rectangle {
                objectName: "sheetContent"
                anchors.fill: parent
                color: "#101010"
            }
        }
    }

    SignalSpy {
        id: dismissSpy
        signalName: "dismissRequested"
    }

    TestCase {
        id: testCase
        name: "Sheet"
        when: windowShown

        function test_titleAndClose_data() {
            return [
                { tag: "settings", title: qsTrId("settings") },
                { tag: "empty title", title: "" }
            ]
        }
        function test_titleAndClose(data) {
            const sheet = createTemporaryObject(sheetComponent, stage, { title: data.title })
            dismissSpy.target = sheet
            dismissSpy.clear()
            const title = findChild(sheet, "sheetTitle")
            compare(title.text, data.title)
            // Centred in the bar; the close button at the trailing end.
            const close = findChild(sheet, "sheetCloseButton")
            const titleCentre = title.mapToItem(sheet, title.width / 2, 0).x
            fuzzyCompare(titleCentre, sheet.width / 2, 1)
            verify(close.mapToItem(sheet, 0, 0).x > sheet.width - close.width - 20)
            // The content sits under the bar.
            verify(findChild(sheet, "sheetContent").mapToItem(sheet, 0, 0).y >= Theme.sheetBarHeight)
            mouseClick(close)
            compare(dismissSpy.count, 1)
        }
    }
}
