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
        // Three tap targets in a row, the keyboard on the middle one.
        Component {
            id: tapRowComponent
            Row {
                property alias first: first
                property alias middle: middle
                property alias last: last
                Tappable { id: first; width: 40; height: 40 }
                Tappable { id: middle; width: 40; height: 40 }
                Tappable { id: last; width: 40; height: 40 }
            }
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

        // A control that holds the keyboard and is hidden (its screen covered) or turned off
        // leaves the Tab chain without Qt's refusal; turned off, it hands the keyboard on to the
        // next control, hidden it keeps it for when it shows again.
        function test_focusedTapTargetLeavesTheTabChain_data() {
            return [
                { tag: "hidden", property: "visible", keyboardOn: "middle" },
                { tag: "turned off", property: "interactive", keyboardOn: "last" }
            ]
        }
        function test_focusedTapTargetLeavesTheTabChain(data) {
            failOnWarning(/activeFocusOnTab/)
            const row = createTemporaryObject(tapRowComponent, stage)
            row.middle.forceActiveFocus()
            verify(row.middle.activeFocus)

            row.middle[data.property] = false
            verify(row[data.keyboardOn].activeFocus)
            row.first.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(row.last.activeFocus, "Tab passes over the control")
            verify(!row.middle.activeFocusOnTab)

            row.middle[data.property] = true
            row.first.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(row.middle.activeFocus, "Tab reaches the control again")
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
