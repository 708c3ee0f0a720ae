import QtQuick
import QtTest
import Pellora
import Pellora.Testing
import Pellora.Theme

// The home, picker, history and settings screens, for scripts/screenshots.sh, with the faces the
// real service found and the pictures and folders the script made (the scene's config).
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
                origin: Scene.config.savedResult ?? ""
                result: Scene.config.savedResult ?? ""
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

        name: "Screens"
        when: windowShown

        function save() {
            waitForRendering(stage)
            wait(1500)
            waitForRendering(stage)
            grabImage(stage).save(Scene.shot)
        }

        function test_homeEmpty() {
            shots.router = createTemporaryObject(routerComponent, stage)
            // Faces the service has not been asked for yet: the prompt asks for them on appearing.
            createTemporaryObject(homeComponent, stage, { router: shots.router, width: 390, height: 844 })
            save()
        }

        function test_homeWithFacesAndTarget() {
            shots.router = createTemporaryObject(routerComponent, stage)
            SwapModelFixtures.setSourceFaces(shots.router.swapModel, Scene.config.sourceFaces)
            shots.router.swapModel.selectedSourceFace = Scene.config.sourceFaces[Scene.config.sourceFaces.length - 1]
            SwapModelFixtures.setTarget(shots.router.swapModel, Scene.config.target, Scene.config.targetFace)
            createTemporaryObject(homeComponent, stage, { router: shots.router, width: 390, height: 844 })
            wait(1500)
            save()
        }

        function test_picker() {
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.TargetPicker
            const sheet = createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: pickerScreen, width: 390, height: 844 })
            // With the keyboard on its first entry, as when the sheet opens in the app.
            findChild(sheet, "pickerGrid").forceActiveFocus()
            save()
        }

        function test_history() {
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.History
            createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: historyScreen, width: 390, height: 844 })
            save()
        }

        function test_settings() {
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.Settings
            const sheet = createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: settingsScreen, width: 390, height: 844 })
            waitForRendering(stage)
            mouseClick(findChild(sheet, "deleteContentRow"))
            save()
            DialogManager.dismiss()
        }

        // A group photo as the target: both faces over its corner, the second chosen.
        function test_groupPhoto() {
            shots.router = createTemporaryObject(routerComponent, stage)
            SwapModelFixtures.setSourceFaces(shots.router.swapModel, Scene.config.sourceFaces)
            SwapModelFixtures.setTargetFaces(shots.router.swapModel, Scene.config.groupTarget, Scene.config.groupFaces)
            shots.router.swapModel.selectedTargetFace = Scene.config.groupFaces[1]
            createTemporaryObject(homeComponent, stage, { router: shots.router, width: 390, height: 844 })
            wait(1500)
            save()
        }

        // The history of a user who has not swapped yet.
        function test_emptyHistory() {
            shots.router = createTemporaryObject(routerComponent, stage)
            shots.router.sheet = Route.History
            createTemporaryObject(sheetComponent, stage, { router: shots.router, screen: historyScreen, width: 390, height: 844 })
            save()
        }

        // The box after a save: where the file went, and the button that shows it.
        function test_savedDialog() {
            shots.router = createTemporaryObject(routerComponent, stage)
            const screen = createTemporaryObject(resultComponent, stage, { width: 390, height: 844 })
            mouseClick(findChild(screen, "saveButton"))
            tryVerify(() => !DialogManager.isEmpty, 10000)
            save()
            DialogManager.dismiss()
        }
    }
}
