pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pellora
import Pellora.Theme

// Every finished swap, by day, newest day first, in rows of three square thumbnails. A tap
// shows that swap on the result screen. Loads each time it is opened; only the days on screen
// are built, and only the thumbnails on screen load their picture or play their video.
FocusScope {
    id: screen

    required property Router router
    readonly property ScreenEvents usageEvents: ScreenEvents {}
    readonly property HistoryListModel history: HistoryListModel {}
    readonly property alias list: list

    Spinner {
        objectName: "historyLoading"
        anchors.centerIn: parent
        scale: 1.5
        running: visible
        visible: !screen.history.isLoaded
        Accessible.name: qsTrId("a11yLoadingHistory")

        Component.onCompleted: {
            screen.usageEvents.screenShown("History screen")
            screen.history.load()
        }
    }

    // Nothing saved yet: say so, rather than leave the sheet blank.
    Column {
        objectName: "historyEmpty"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.largePadding
        spacing: Theme.smallPadding
        visible: screen.history.isLoaded && screen.history.count === 0

        Text {
            width: parent.width
            text: qsTrId("historyEmptyTitle")
            font: Theme.headlineFont
            color: Theme.foreground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            text: qsTrId("historyEmptyHint")
            font: Theme.bodyFont
            color: Theme.secondaryForeground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ListView {
        id: list

        objectName: "historyList"
        anchors.fill: parent
        anchors.margins: Theme.defaultPadding
        visible: screen.history.isLoaded
        model: screen.history
        spacing: Theme.regularPadding
        focus: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollIndicator.vertical: ScrollIndicator {}

        delegate: HistorySwapSection {
            width: ListView.view.width
            itemSize: (ListView.view.width - 2 * Theme.regularPadding) / 3
            viewport: ListView.view
            // The sheet's grey around the rounded corners, not the screen's black.
            backgroundColor: Theme.sheetBackground
            onTap: item => screen.router.showResult(item.origin, item.result)
        }
    }
}
