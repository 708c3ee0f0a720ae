import QtQuick
import QtTest
import Pellora

// The onboarding pages and their button, and the splash: its version line and its video.
Item {
    id: stage
    width: 390
    height: 844

    Component {
        id: introComponent
        IntroductionScreen {
            anchors.fill: parent
        }
    }
    Component {
        id: splashComponent
        SplashScreen {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "Onboarding"
        when: windowShown

        SignalSpy {
            id: trackedSpy
            signalName: "tracked"
        }
        SignalSpy {
            id: finishSpy
            signalName: "finish"
        }

        function buttonNames(): list<string> {
            const names = []
            for (let i = 0; i < trackedSpy.count; ++i) {
                compare(trackedSpy.signalArguments[i][0], "BUTTON_TAPPED")
                names.push(trackedSpy.signalArguments[i][1]["Button Name"])
            }
            return names
        }

        function introduction(): Item {
            const intro = createTemporaryObject(introComponent, stage)
            trackedSpy.target = intro.usageEvents
            trackedSpy.clear()
            finishSpy.target = intro
            finishSpy.clear()
            return intro
        }

        function test_buttonWalksThroughBothPages() {
            const intro = introduction()
            const button = findChild(intro, "nextButton")
            const pages = findChild(intro, "pages")
            compare(button.text, qsTrId("next"))
            compare(pages.currentIndex, 0)

            mouseClick(button)
            compare(buttonNames(), ["FIRST_ONBOARDING_BUTTON"])
            compare(intro.page, 1)
            compare(pages.currentIndex, 1)
            compare(finishSpy.count, 0)

            mouseClick(button)
            compare(buttonNames(), ["FIRST_ONBOARDING_BUTTON", "SECOND_ONBOARDING_BUTTON"])
            compare(finishSpy.count, 1)
            compare(intro.page, 1)
        }

        function test_swipeThenButtonFinishesAtOnce() {
            const intro = introduction()
            const pages = findChild(intro, "pages")
            mouseDrag(pages, pages.width * 0.8, pages.height / 2, -pages.width * 0.6, 0)
            tryCompare(intro, "page", 1)
            mouseClick(findChild(intro, "nextButton"))
            compare(buttonNames(), ["SECOND_ONBOARDING_BUTTON"])
            compare(finishSpy.count, 1)
        }

        function test_keyboardPressesTheButton() {
            const intro = introduction()
            const button = findChild(intro, "nextButton")
            button.forceActiveFocus()
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(buttonNames(), ["FIRST_ONBOARDING_BUTTON", "SECOND_ONBOARDING_BUTTON"])
            compare(finishSpy.count, 1)
        }

        function test_splashShowsTheVersion() {
            const splash = createTemporaryObject(splashComponent, stage)
            const line = findChild(splash, "versionLine")
            const version = ViewSupport.fullVersion
            verify(version !== "")
            compare(line.text, "Pellora: Face Swap v" + version)
            compare(line.Accessible.name, line.text)
        }

        // The brand video is read only once the splash is on screen, then plays in the circle.
        function test_splashPlaysItsVideoOnceShown() {
            const splash = createTemporaryObject(splashComponent, stage)
            tryVerify(() => findChild(splash, "splashPlayer") !== null, 10000)
            const player = findChild(splash, "splashPlayer")
            tryVerify(() => player.controller.state === AppPlayerController.Playing, 10000)
        }
    }
}
