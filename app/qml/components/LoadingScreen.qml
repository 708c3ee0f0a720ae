import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects as Effects
import Pellora.Theme

// A waiting state over the whole window: a dark layer, an optional close button at the top
// right, and the messages as shimmering text; with `showLogo`, the glowing logo above them.
// With a subtitle the title stands as a padded block above the logo and the subtitle is the
// shimmering message in the button font; without one the title is the message, in the title
// font.
Item {
    id: screen

    property string title
    property string subtitle
    property bool hasSubtitle: subtitle.length > 0
    property bool showLogo: false
    // Whether a cancel action exists: it brings the close button.
    property bool hasCancel: false
    signal cancelled

    // Phase of the logo's glow, flipped every 2.5 seconds; everything it drives follows linearly.
    property bool isGlowing: false
    // Position of the shimmer band, swept from -1 to 1 in 5 seconds and back.
    property real animationOffset: -1

    readonly property real glowDuration: 2500

    Accessible.role: Accessible.AlertMessage
    Accessible.name: title
    Accessible.description: hasSubtitle ? subtitle : ""
    Accessible.focusable: true
    focus: true
    Keys.onEscapePressed: if (hasCancel) screen.cancelled()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.9)
        Accessible.ignored: true
        // Nothing under the waiting screen can be reached.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => { wheel.accepted = true }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        RowLayout {
            visible: screen.hasCancel
            Layout.fillWidth: true
            Layout.rightMargin: Theme.largePadding
            // Below the top bar, never over its gear: a tap meant for one must not hit the other.
            Layout.topMargin: Theme.topBarHeight + Theme.smallPadding
            Item { Layout.fillWidth: true }
            IconButton {
                id: closeButton
                objectName: "loadingCloseButton"
                symbol: "xmark.bold"
                iconSize: 22
                color: Theme.brandTeal
                accessibleName: qsTrId("a11yCancel")
                onTapped: screen.cancelled()
            }
        }

        Item { Layout.fillHeight: true }

        ShimmerText {
            objectName: "loadingTitleBlock"
            visible: screen.hasSubtitle
            Layout.fillWidth: true
            Layout.leftMargin: Theme.pagePadding
            Layout.rightMargin: Theme.pagePadding
            Layout.bottomMargin: Theme.pagePadding
            text: screen.title
            font: Theme.titleFont
            animationOffset: screen.animationOffset
        }

        Item {
            id: logoBox
            objectName: "loadingLogo"
            visible: screen.showLogo
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 80
            implicitWidth: 256
            implicitHeight: 256
            scale: screen.isGlowing ? 1.05 : 1
            Accessible.ignored: true

            Behavior on scale {
                NumberAnimation { duration: screen.glowDuration }
            }

            Effects.RectangularGlow {
                id: glow
                anchors.fill: parent
                cornerRadius: width / 2 + glowRadius
                glowRadius: screen.isGlowing ? 100 : 50
                spread: 0.15
                color: screen.isGlowing ? Theme.brandTeal : Theme.brandPurple

                Behavior on glowRadius {
                    NumberAnimation { duration: screen.glowDuration }
                }
                Behavior on color {
                    ColorAnimation { duration: screen.glowDuration }
                }
            }

            Image {
                id: logo
                anchors.fill: parent
                source: Theme.logo
                // Sharp at three device pixels per point.
                sourceSize.width: 768
                sourceSize.height: 768
                smooth: true
                visible: false
            }
            Rectangle {
                id: circle
                anchors.fill: parent
                radius: width / 2
                visible: false
            }
            Effects.OpacityMask {
                anchors.fill: parent
                source: logo
                maskSource: circle
            }
        }

        ShimmerText {
            objectName: "loadingMessage"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.largePadding
            Layout.rightMargin: Theme.largePadding
            text: screen.hasSubtitle ? screen.subtitle : screen.title
            font: screen.hasSubtitle ? Theme.buttonFont : Theme.titleFont
            animationOffset: screen.animationOffset
        }

        Item { Layout.fillHeight: true }
    }

    Timer {
        interval: screen.glowDuration
        repeat: true
        triggeredOnStart: true
        running: screen.visible
        onTriggered: screen.isGlowing = !screen.isGlowing
    }

    SequentialAnimation {
        running: screen.visible
        loops: Animation.Infinite
        NumberAnimation { target: screen; property: "animationOffset"; from: -1; to: 1; duration: 5000 }
        NumberAnimation { target: screen; property: "animationOffset"; from: 1; to: -1; duration: 5000 }
    }

    // Every appearance starts from the start values.
    onVisibleChanged: if (visible) {
        isGlowing = false
        animationOffset = -1
    }
}
