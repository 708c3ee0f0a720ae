pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Pellora.Theme

// The top bar of every screen on the stack: a back chevron on pushed screens, and at the
// trailing end the history ("folder") and settings ("gear") icons. The icons are plain images
// with a tap; for the keyboard and the screen reader they are buttons with names.
Item {
    id: bar

    property bool showsBack: false
    signal historyTapped
    signal settingsTapped
    signal backTapped

    implicitHeight: Theme.topBarHeight
    implicitWidth: 390

    Tappable {
        id: back

        objectName: "backButton"
        visible: bar.showsBack
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.minimumTapSize
        height: Theme.minimumTapSize
        focusRadius: width / 2
        Accessible.name: qsTrId("back")
        onTapped: bar.backTapped()

        // A chevron pointing back, drawn in the icons' teal.
        Shape {
            anchors.centerIn: parent
            width: 12
            height: 22
            Accessible.ignored: true
            ShapePath {
                strokeColor: Theme.iconTint
                strokeWidth: 2.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 11
                startY: 1
                PathLine { x: 1; y: 11 }
                PathLine { x: 11; y: 21 }
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter

        IconButton {
            objectName: "folderIcon"
            symbol: "folder"
            iconSize: Theme.topBarIconSize
            color: Theme.iconTint
            accessibleName: qsTrId("swapHistory")
            onTapped: bar.historyTapped()
        }
        IconButton {
            objectName: "gearIcon"
            symbol: "gear"
            iconSize: Theme.topBarIconSize
            color: Theme.iconTint
            accessibleName: qsTrId("settings")
            onTapped: bar.settingsTapped()
        }
    }
}
