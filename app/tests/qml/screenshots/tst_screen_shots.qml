import QtQuick
import QtTest
import Pellora
import Pellora.Testing
import Pellora.Theme

// Not a test: renders the home, picker, history and settings screens into PNGs for the README.
// scripts/screenshots-screens.sh runs it under Xvfb against the real service; it reads the
// faces the service found from the file the script leaves at /tmp/pellora-shots/shots.json.
Item {
    id: stage

    width: 390
    height: 844

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Component {
        id: routerComponent
        Router {}
    }
    Component {
        id: homeComponent
        Item {
            id: page
            required property Router router
            ShellTopBar {
                id: bar
                anchors.left: parent.left
                anchors.right: parent.right
            }
            HomeScreen {
                anchors.top: bar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                router: page.router
                model: page.router.swapModel
                // As its page on the navigation stack does.
                Component.onCompleted: appear()
            }
        }
    }
    Component {
        id: sheetComponent
        Rectangle {
            id: sheet
            required property Router router
            required property Component screen
            color: Theme.sheetBackground
            SheetView {
                anchors.fill: parent
                title: sheet.router.sheet === undefined ? "" : sheet.router.title(sheet.router.sheet)
                Loader {
                    anchors.fill: parent
                    sourceComponent: sheet.screen
                }
            }
            AlertOverlay {
                anchors.fill: parent
            }
        }
    }
    Component {
        id: resultComponent
        Rectangle {
            color: Theme.background
            ResultScreen {
                anchors.fill: parent
                origin: shots.config.savedResult ?? ""
                result: shots.config.savedResult ?? ""
            }
            AlertOverlay {
                anchors.fill: parent
            }
        }
    }
    Component {
        id: historyScreen
        HistoryScreen { router: shots.router }
    }
    Component {
        id: settingsScreen
        SettingsScreen {
            router: shots.router
            model: shots.router.swapModel
            settings: shots.router.settingsModel
            isEnhanecemntGroupExpanded: true
        }
    }
    Component {
        id: pickerScreen
        MediaPicker {
            router: shots.router
            model: shots.router.swapModel
            destination: MediaContent.Target
        }
    }

    TestCase {
        id: shots

        property Router router: null
        property var config: ({})

        name: "ScreenShots"
        when: windowShown

        function readConfig(): var {
            const request = new XMLHttpRequest()
            request.open("GET", "file:///tmp/pellora-shots/shots.json", false)
            request.send()
            return JSON.parse(request.responseText)
        }

        function save(name: string) {
            waitForRendering(stage)
            wait(1500)
            waitForRendering(stage)
            grabImage(stage).save(shots.config.out + "/" + name + ".png")
        }

        // Runs only under scripts/screenshots-screens.sh, which writes the config; the
        // ordinary test run has none and skips this case.
        function initTestCase() {
            let config = null
            try {
                config = readConfig()
            } catch (error) {
                config = null
            }
            shots.config = config && config.out ? config : ({})
        }

        function test_1_homeEmpty() {
            if (!shots.config.out)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            // Faces the service has not been asked for yet: the prompt asks for them on appearing.
            createTemporaryObject(homeComponent, stage, { router: shots.router, width: 390, height: 844 })
            save("home-empty")
            // The faces are asked of the packaged address, where no service listens: its error
            // box must not cover the next pictures.
            tryVerify(() => !DialogManager.isEmpty, 20000)
            while (!DialogManager.isEmpty)
                DialogManager.dismiss()
        }

        function test_2_homeWithFacesAndTarget() {
            if (!shots.config.out)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            SwapModelFixtures.setSourceFaces(shots.router.swapModel, shots.config.sourceFaces)
            shots.router.swapModel.selectedSourceFace = shots.config.sourceFaces[shots.config.sourceFaces.length - 1]
            SwapModelFixtures.setTarget(shots.router.swapModel, shots.config.target, shots.config.targetFace)
            createTemporaryObject(homeComponent, stage, { router: shots.router, width: 390, height: 844 })
            wait(1500)
            save("home-faces-and-target")
        }

        function test_3_picker() {
            if (!shots.config.out)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.TargetPicker
            const sheet = createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: pickerScreen, width: 390, height: 844 })
            // With the keyboard on its first entry, as when the sheet opens in the app.
            findChild(sheet, "pickerGrid").forceActiveFocus()
            save("picker-dialog")
        }

        function test_4_history() {
            if (!shots.config.out)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.History
            createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: historyScreen, width: 390, height: 844 })
            save("history-two-days")
        }

        function test_5_settings() {
            if (!shots.config.out)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.Settings
            const sheet = createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: settingsScreen, width: 390, height: 844 })
            waitForRendering(stage)
            mouseClick(findChild(sheet, "deleteContentRow"))
            save("settings-confirmation")
            DialogManager.dismiss()
        }

        // A group photo as the target: both faces over its corner, the second chosen.
        function test_6_groupPhoto() {
            if (!shots.config.out || !shots.config.groupFaces)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            SwapModelFixtures.setSourceFaces(shots.router.swapModel, shots.config.sourceFaces)
            SwapModelFixtures.setTargetFaces(shots.router.swapModel, shots.config.groupTarget, shots.config.groupFaces)
            shots.router.swapModel.selectedTargetFace = shots.config.groupFaces[1]
            createTemporaryObject(homeComponent, stage, { router: shots.router, width: 390, height: 844 })
            wait(1500)
            save("home-group-photo")
        }

        // The history of a user who has not swapped yet.
        function test_7_emptyHistory() {
            if (!shots.config.out || !shots.config.emptyHistory)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.History
            createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: historyScreen, width: 390, height: 844 })
            save("history-empty")
        }

        // The box after a save: where the file went, and the button that shows it.
        function test_8_savedDialog() {
            if (!shots.config.out || !shots.config.savedResult)
                skip("no screenshot configuration")
            shots.router = createTemporaryObject(routerComponent, stage)
            const screen = createTemporaryObject(resultComponent, stage, { width: 390, height: 844 })
            mouseClick(findChild(screen, "saveButton"))
            tryVerify(() => !DialogManager.isEmpty, 10000)
            save("save-dialog-folder")
            DialogManager.dismiss()
        }
    }
}
