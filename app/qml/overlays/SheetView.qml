import QtQuick
import Pellora.Theme

// The frame of every sheet: a bar with the title centred in the headline font and an "xmark"
// close button at the trailing end, above the sheet's content. The close button asks to
// dismiss; whoever presents the sheet closes it (and answers Escape).
FocusScope {
    id: sheet

    property string title
    default property alias content: body.data
    signal dismissRequested

    Rectangle {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Theme.sheetBarHeight
        color: "transparent"

        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * (closeButton.width + Theme.defaultPadding))
            text: sheet.title
            font: Theme.headlineFont
            color: Theme.foreground
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        IconButton {
            id: closeButton
            objectName: "sheetCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: Theme.smallPadding
            anchors.verticalCenter: parent.verticalCenter
            symbol: "xmark"
            iconSize: Theme.closeIconSize
            color: Theme.foreground
            accessibleName: qsTrId("a11yClose")
            onTapped: sheet.dismissRequested()
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.hairline
            Accessible.ignored: true
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
