import QtQuick
import QtQuick.Controls
import Pellora
import Pellora.Theme

// One screen on the navigation stack: the shell's top bar over the route's screen.
FocusScope {
    id: page

    // The route the page stands for (`Route.Swap` for the stack's root).
    property int route: Route.Swap
    property Component screen: null
    // Given to the screen as it is made (the result screen keeps the swap it was opened with).
    property var screenProperties: ({})
    property bool showsBack: false
    readonly property Item screenItem: body.item

    signal historyTapped
    signal settingsTapped
    signal backTapped

    // Each time the page becomes the top of the stack (pushed, or uncovered by a pop; never for
    // an alert, a sheet or the loading screen over it), a screen that reports its appearances
    // hears it.
    StackView.onActivated: {
        if (typeof page.screenItem?.appear === "function")
            page.screenItem.appear()
    }

    Component.onCompleted: {
        if (!page.screen)
            return
        const item = page.screen.createObject(body, page.screenProperties)
        item.anchors.fill = body
        item.focus = true
        body.item = item
    }

    // Opaque, so that a page sliding in hides the one below.
    Rectangle {
        anchors.fill: parent
        color: Theme.background
        Accessible.ignored: true
    }

    // First in the Tab and reading order, and drawn over anything the screen lets overflow.
    ShellTopBar {
        id: bar

        z: 1

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        showsBack: page.showsBack
        onHistoryTapped: page.historyTapped()
        onSettingsTapped: page.settingsTapped()
        onBackTapped: page.backTapped()
    }

    FocusScope {
        id: body

        property Item item: null

        objectName: "screen"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
    }
}
