import QtQuick
import QtTest
import Pellora
import Pellora.Testing
import Pellora.Theme

// The media screens, for scripts/screenshots.sh: the result of a real swap made by pellora-swap
// (the scene's `origin` and `result`), the splash and the onboarding pages.
Rectangle {
    id: stage
    width: 390
    height: 844
    color: Theme.background

    Component {
        id: resultComponent
        ResultScreen {
            anchors.fill: parent
            origin: Scene.config.origin
            result: Scene.config.result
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
        name: "Media"
        when: windowShown

        // Lets a few frames of every running video reach the screen.
        function settle() {
            wait(1500)
        }

        function save() {
            grabImage(stage).save(Scene.shot)
        }

        function test_resultCompare() {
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
            save()
            mouseRelease(layer, layer.width / 2, y)
        }

        function test_shareSheet() {
            const screen = createTemporaryObject(resultComponent, stage)
            tryCompare(findChild(screen, "compareStack"), "isBelowContentLoaded", true, 10000)
            screen.share()
            tryCompare(findChild(screen, "shareSheet"), "opened", true)
            wait(300)
            save()
        }

        function test_splash() {
            createTemporaryObject(splashComponent, stage)
            // The player is made once the splash's first frame is on screen.
            tryVerify(() => findChild(stage, "splashPlayer") !== null, 10000)
            const player = findChild(stage, "splashPlayer")
            tryCompare(player.controller, "state", AppPlayerController.Playing, 10000)
            settle()
            save()
        }

        function test_onboardingFirst() {
            createTemporaryObject(introComponent, stage)
            settle()
            save()
        }

        function test_onboardingSecond() {
            const intro = createTemporaryObject(introComponent, stage)
            settle()
            intro.next()
            settle()
            save()
        }
    }
}
