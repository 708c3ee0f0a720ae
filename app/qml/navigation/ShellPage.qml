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
    property bool showsBack: false
    readonly property var screenItem: body.item

    signal historyTapped
    signal settingsTapped
    signal backTapped

    // A screen that reports its appearances hears each time it becomes the top of the stack.
    StackView.onActivated: {
        const screen = page.screenItem
        if (screen && typeof screen.appear === "function" && page.route !== Route.Swap)
            screen.appear()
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

    Loader {
        id: body

        objectName: "screen"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        sourceComponent: page.screen
    }
}
