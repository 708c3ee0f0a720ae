import QtQuick
import QtTest
import Pellora

// The settings screen driven by taps: the switches through the settings store, the delete flow
// behind its confirmation, the version row.
Item {
    id: stage

    width: 390
    height: 844

TestCase {
    id: test

    name: "SettingsScreen"
    when: windowShown

    Component {
        id: routerComponent
        Router {}
    }
    Component {
        id: screenComponent
        SettingsScreen {}
    }

    // A settings sheet up over a fresh router.
    function openScreen(properties: var): var {
        const router = createTemporaryObject(routerComponent, stage)
        router.sheet = Route.Settings
        const screen = createTemporaryObject(screenComponent, stage, Object.assign({
            router: router,
            model: router.swapModel,
            settings: router.settingsModel,
            width: stage.width,
            height: stage.height
        }, properties))
        verify(screen)
        return { router: router, screen: screen }
    }

    function switchIn(screen: Item, name: string): Item {
        return findChild(findChild(screen, name), "switch")
    }

    function init() {
        while (!DialogManager.isEmpty)
            DialogManager.dismiss()
    }
    function cleanup() {
        while (!DialogManager.isEmpty)
            DialogManager.dismiss()
    }

    function test_enhanceOffTurnsBothOff() {
        const { router, screen } = openScreen({})
        const settings = router.settingsModel
        settings.isEnhancementOn = true
        settings.isUpgradeOn = true

        const enhance = switchIn(screen, "enhanceSwitch")
        const upgrade = switchIn(screen, "upgradeSwitch")
        // The group is closed when the screen opens.
        verify(!enhance.visible)
        mouseClick(findChild(screen, "faceSwapSettingsRow"))
        tryVerify(() => enhance.visible && upgrade.visible)
        // Laid out before it is tapped.
        waitForRendering(screen)
        verify(enhance.checked && upgrade.checked)

        mouseClick(enhance)
        compare(settings.isEnhancementOn, false)
        compare(settings.isUpgradeOn, false)
        compare(upgrade.checked, false)

        // Back on: the upgrade stays off. And the upgrade alone can be on.
        mouseClick(enhance)
        compare(settings.isEnhancementOn, true)
        compare(settings.isUpgradeOn, false)
        mouseClick(enhance)
        mouseClick(upgrade)
        compare(settings.isUpgradeOn, true)
        compare(settings.isEnhancementOn, false)
        compare(enhance.checked, false)
        compare(upgrade.checked, true)
    }

    function test_cancellingTheDeletionChangesNothing() {
        const { router, screen } = openScreen({})
        mouseClick(findChild(screen, "deleteContentRow"))
        compare(DialogManager.dialogs.length, 1)
        compare(DialogManager.front.body, qsTrId("deleteContentConfirmation"))
        // Nothing is deleted before the answer.
        verify(InteractionManager.isEmpty)

        DialogManager.dismiss()
        compare(router.sheet, Route.Settings)
        verify(InteractionManager.isEmpty)
        wait(50)
        verify(InteractionManager.isEmpty)
        verify(DialogManager.isEmpty)
    }

    Component {
        id: orderLog
        QtObject {
            required property Router router
            property var entries: []
            property Connections sheet: Connections {
                target: router
                function onSheetChanged() { entries.push(router.sheet === undefined ? "sheet closed" : "sheet") }
            }
            property Connections overlays: Connections {
                target: InteractionManager
                function onPreloadersChanged() {
                    if (!InteractionManager.isEmpty)
                        entries.push(InteractionManager.front.title)
                }
            }
        }
    }

    function test_confirmingClosesTheSheetBeforeTheDeletionStarts() {
        const { router, screen } = openScreen({})
        mouseClick(findChild(screen, "deleteContentRow"))
        const log = createTemporaryObject(orderLog, test, { router: router })

        DialogManager.confirmFront()
        compare(router.sheet, undefined)
        compare(log.entries.slice(0, 2), ["sheet closed", qsTrId("deleting")])
    }

    function test_versionRow_data() {
        return [
            { tag: "no version", version: "", shown: "Unknown" },
            { tag: "a version", version: "2.0.7", shown: "2.0.7" }
        ]
    }
    function test_versionRow(data) {
        const { screen } = openScreen({ fullVersion: data.version })
        compare(findChild(screen, "versionText").text, data.shown)
    }
}
}
