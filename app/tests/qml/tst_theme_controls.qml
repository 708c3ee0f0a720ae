import QtQuick
import QtTest
import Pellora.Theme

// TestCase itself is invisible: the controls go into this visible item to take input.
Item {
    id: stage
    width: 390
    height: 300

    TestCase {
        id: testCase
        name: "ThemeControls"
        when: windowShown

        Component {
            id: appButtonComponent
            AppButton {}
        }
        Component {
            id: brandBorderComponent
            BrandBorder {
                width: 300
                height: 80
            }
        }
        Component {
            id: imageComponent
            Image {}
        }
        Component {
            id: fadeComponent
            FadeInAnimation {
                width: 10
                height: 10
            }
        }

        SignalSpy {
            id: tappedSpy
            signalName: "tapped"
        }

        function label(button: Item): Item {
            return findChild(button, "appButtonLabel")
        }

        function test_appButtonShowsCapitals_data() {
            return [
                { tag: "lower case", text: "swap", shown: "SWAP" },
                { tag: "mixed case", text: "Swap Faces", shown: "SWAP FACES" },
                { tag: "already capitals", text: "OK", shown: "OK" },
                { tag: "accented", text: "réessayer", shown: "RÉESSAYER" }
            ]
        }
        function test_appButtonShowsCapitals(data) {
            const button = createTemporaryObject(appButtonComponent, stage, { text: data.text })
            compare(label(button).text, data.shown)
            // The screen reader hears the caller's text, not the shouted form.
            compare(button.Accessible.name, data.text)
        }

        function test_appButtonActivates_data() {
            return [
                { tag: "tap", key: -1 },
                { tag: "Return", key: Qt.Key_Return },
                { tag: "Enter", key: Qt.Key_Enter },
                { tag: "Space", key: Qt.Key_Space }
            ]
        }
        function test_appButtonActivates(data) {
            const button = createTemporaryObject(appButtonComponent, stage, { text: "swap" })
            tappedSpy.target = button
            tappedSpy.clear()
            if (data.key < 0) {
                mouseClick(button)
            } else {
                button.forceActiveFocus()
                keyClick(data.key)
            }
            compare(tappedSpy.count, 1)
        }

        function test_appButtonPulses() {
            const button = createTemporaryObject(appButtonComponent, stage, { text: "swap" })
            tryVerify(() => button.contentScale > 1.0, 3000, "the primary button should pulse")
        }

        function test_brandBorderWithoutAnimationKeepsItsScale() {
            const border = createTemporaryObject(brandBorderComponent, stage, { shouldAnimate: false })
            let largest = border.contentScale
            // Well over two pulse cycles, watching every frame.
            for (let i = 0; i < 25; ++i) {
                wait(100)
                largest = Math.max(largest, border.contentScale)
            }
            compare(largest, 1.0)
        }

        function test_fadeInAnimationEndsShown() {
            const fade = createTemporaryObject(fadeComponent, stage, { duration: 300 })
            compare(fade.opacity, 0)
            tryCompare(fade, "opacity", 1)
            verify(fade.isShown)
        }

        function test_unknownSymbolHasNoIcon() {
            ignoreWarning(/no icon for the symbol/)
            compare(Theme.icon("no.such.symbol").toString(), "")
        }

        // Every symbol the screens name has its file packaged, and the fonts are registered.
        function test_packagedAssetsLoad() {
            for (const symbol of Object.keys(Theme.iconFiles)) {
                const image = createTemporaryObject(imageComponent, stage, { source: Theme.icon(symbol) })
                tryCompare(image, "status", Image.Ready, 5000, symbol)
            }
            const families = Qt.fontFamilies()
            verify(families.includes(Theme.displayFamily), "the display face is registered")
            verify(families.includes(Theme.textFamily), "the text face is registered")
        }
    }
}
