import QtQuick
import Pellora.Theme

// A phone's bottom sheet: slides up over a dimmed screen while `presented`, leaves a strip of
// the screen below visible at the top, and asks to be dismissed when the user swipes it down
// far or fast enough. Whoever owns the state answers `dismissRequested` by clearing it.
Item {
    id: sheet

    property bool presented: false
    default property alias content: body.data
    // The strip of the screen below that stays visible above the sheet.
    property real topGap: Theme.sheetTopGap
    // True from the moment the sheet starts to come up until it has slid away.
    readonly property bool shown: presented || panel.y < sheet.height - 0.5
    readonly property bool dragging: swipe.active

    signal dismissRequested

    visible: shown

    Rectangle {
        id: dim

        anchors.fill: parent
        color: Theme.background
        opacity: Theme.sheetDimming * Math.max(0, 1 - (panel.y - sheet.topGap) / Math.max(1, panel.height))
        Accessible.ignored: true

        // Swallows touches: the screen below waits until the sheet is gone.
        TapHandler {}
    }

    Rectangle {
        id: panel

        objectName: "sheetPanel"
        property real dragOffset: 0

        width: parent.width
        height: parent.height - sheet.topGap
        y: sheet.presented ? sheet.topGap + dragOffset : sheet.height
        color: Theme.sheetBackground
        radius: Theme.cornerRadius
        clip: true
        // Only a sheet that is up takes input: one sliding away is a picture of what it was.
        enabled: sheet.presented

        Behavior on y {
            enabled: !swipe.active
            NumberAnimation {
                duration: Theme.sheetSlideDuration
                easing.type: Easing.OutCubic
            }
        }

        Item {
            id: body
            anchors.fill: parent
        }

        // The grabber: tells the eye that the sheet can be pulled down.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 5
            width: 36
            height: 5
            radius: 2.5
            color: Theme.grabber
            Accessible.ignored: true
        }

        // Swipe down: only where nothing else took the press (the bar, the title, empty space),
        // so lists still scroll and buttons still press.
        DragHandler {
            id: swipe

            target: null
            xAxis.enabled: false
            grabPermissions: PointerHandler.TakeOverForbidden
            onTranslationChanged: panel.dragOffset = Math.max(0, translation.y)
            onActiveChanged: {
                if (active)
                    return
                const far = panel.dragOffset > Math.min(140, panel.height / 4)
                const fast = centroid.velocity.y > 700 && panel.dragOffset > 20
                if (far || fast)
                    sheet.dismissRequested()
                panel.dragOffset = 0
            }
        }
    }
}
