import QtQuick
import QtQuick.Layouts
import Pellora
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

    // The logo's glow, from 0 (small, purple) to 1 (large, teal) and back, linearly; everything
    // it drives follows.
    property real glow: 0
    // Position of the shimmer band, swept from -1 to 1 and back.
    property real animationOffset: -1

    Accessible.role: Accessible.AlertMessage
    Accessible.name: title
    Accessible.description: hasSubtitle ? subtitle : ""
    Accessible.focusable: true
    focus: true
    Keys.onEscapePressed: if (hasCancel) screen.cancelled()

    Rectangle {
        anchors.fill: parent
        color: Theme.withAlpha(Theme.background, Theme.strongDimming)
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
                iconSize: Theme.closeIconSize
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
            scale: 1 + 0.05 * screen.glow
            Accessible.ignored: true

            CircleGlow {
                anchors.fill: parent
                glowRadius: 50 + 50 * screen.glow
                spread: 0.15
                color: Theme.mixed(Theme.brandPurple, Theme.brandTeal, screen.glow, 1)
            }

            RoundedClip {
                anchors.fill: parent
                radius: width / 2

                Image {
                    anchors.fill: parent
                    source: Theme.logo
                    // Sharp at three device pixels per point.
                    sourceSize.width: 768
                    sourceSize.height: 768
                    smooth: true
                }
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

    // Both start from their start values at every appearance.
    SequentialAnimation {
        running: screen.visible
        loops: Animation.Infinite
        NumberAnimation { target: screen; property: "glow"; from: 0; to: 1; duration: Theme.glowDuration }
        NumberAnimation { target: screen; property: "glow"; from: 1; to: 0; duration: Theme.glowDuration }
    }

    SequentialAnimation {
        running: screen.visible
        loops: Animation.Infinite
        NumberAnimation { target: screen; property: "animationOffset"; from: -1; to: 1; duration: Theme.shimmerDuration }
        NumberAnimation { target: screen; property: "animationOffset"; from: 1; to: -1; duration: Theme.shimmerDuration }
    }
}
