import QtQuick
import Pellora
import Pellora.Theme

// A desktop file dropped onto a pick area is picked for that area's destination, exactly as if
// it had been chosen in the picker. Only files the destination takes are accepted. Pasting
// (the "Paste" button it shows while the clipboard holds something to paste, or Ctrl+V from
// the home screen) goes the same way.
DropArea {
    id: area

    required property SwapModel model
    required property int destination

    readonly property bool canPaste: coordinator.canPaste

    function paste() {
        coordinator.paste()
    }

    function fileOf(drop): url {
        return drop.hasUrls && drop.urls.length === 1 ? drop.urls[0] : ""
    }

    keys: ["text/uri-list"]
    onEntered: drag => { drag.accepted = coordinator.accepts(area.fileOf(drag)) }
    onDropped: drop => {
        const file = area.fileOf(drop)
        if (!coordinator.accepts(file))
            return
        drop.acceptProposedAction()
        coordinator.didFinishPicking([file])
    }

    MediaPickerCoordinator {
        id: coordinator

        delegate: area.model
        destination: area.destination
    }

    TextButton {
        objectName: "pasteButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.smallPadding
        visible: area.canPaste
        text: qsTrId("paste")
        color: Theme.brandTeal
        font: Theme.subheadlineFont
        onTapped: area.paste()

        Rectangle {
            anchors.fill: parent
            z: -1
            radius: height / 2
            color: Theme.withAlpha(Theme.background, Theme.sheetDimming)
            border.color: Theme.brandTeal
            border.width: 1
            Accessible.ignored: true
        }
    }

    // Where the file will land while it hovers.
    Rectangle {
        anchors.fill: parent
        radius: Theme.cornerRadius
        color: Theme.dropTint
        border.color: Theme.brandTeal
        border.width: 2
        visible: area.containsDrag
        Accessible.ignored: true
    }
}
