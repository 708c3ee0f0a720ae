import QtQuick
import QtTest
import Pellora
import Pellora.Theme

// Screenshots of the media screens, taken by scripts/screenshots.sh under Xvfb (not a test of
// the test command: its name does not start with tst_). The script puts a real swap made by
// pellora-swap into build/shots/ and collects the pictures from docs/screenshots/.
Rectangle {
    id: stage
    width: 390
    height: 844
    color: Theme.background

    readonly property string root: Qt.resolvedUrl("../../../..").toString().replace("file://", "")

    function shotPath(name: string): string {
        return stage.root + "docs/screenshots/" + name
    }

    Component {
        id: resultComponent
        ResultScreen {
            anchors.fill: parent
            origin: Qt.resolvedUrl("../../../../build/shots/original_content.png")
            result: Qt.resolvedUrl("../../../../build/shots/result_content.png")
        }
    }
    Component {
        id: splashComponent
        SplashScreen {
            anchors.fill: parent
        }
    }
    Component {
        id: introComponent
        IntroductionScreen {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "MediaShots"
        when: windowShown

        // Lets a few frames of every running video reach the screen.
        function settle() {
            wait(1500)
        }

        function test_resultDividerHalfWay() {
            const screen = createTemporaryObject(resultComponent, stage)
            const stack = findChild(screen, "compareStack")
            tryCompare(stack, "isUpperContentLoaded", true, 10000)
            tryCompare(stack, "isBelowContentLoaded", true, 10000)
            const layer = findChild(stack, "resultLayer")
            const y = layer.height / 2
            mousePress(layer, 40, y)
            mouseMove(layer, 80, y, -1, Qt.LeftButton)
            mouseMove(layer, layer.width / 2, y, -1, Qt.LeftButton)
            wait(300)
            grabImage(stage).save(shotPath("result-compare.png"))
            mouseRelease(layer, layer.width / 2, y)
        }

        function test_shareSheet() {
            const screen = createTemporaryObject(resultComponent, stage)
            tryCompare(findChild(screen, "compareStack"), "isBelowContentLoaded", true, 10000)
            screen.share()
            tryCompare(findChild(screen, "shareSheet"), "opened", true)
            wait(300)
            grabImage(stage).save(shotPath("result-share-sheet.png"))
        }

        function test_splash() {
            createTemporaryObject(splashComponent, stage)
            // The player is made once the splash's first frame is on screen.
            tryVerify(() => findChild(stage, "splashPlayer") !== null, 10000)
            const player = findChild(stage, "splashPlayer")
            tryCompare(player.controller, "state", AppPlayerController.Playing, 10000)
            settle()
            grabImage(stage).save(shotPath("splash.png"))
        }

        function test_onboardingPages() {
            const intro = createTemporaryObject(introComponent, stage)
            settle()
            grabImage(stage).save(shotPath("onboarding-1.png"))
            intro.next()
            settle()
            grabImage(stage).save(shotPath("onboarding-2.png"))
        }
    }
}
