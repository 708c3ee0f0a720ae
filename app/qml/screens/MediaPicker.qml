pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt.labs.folderlistmodel
import Pellora
import Pellora.Theme

// The photo picker of the sheet, laid out for the phone-sized window: one folder (the user's
// Pictures at first) as a grid of the files the destination takes, newest first, after its
// sub-folders, with a way up; a path field above (Ctrl+L) to type a file or a folder. A tap or
// Enter on a file, or Open, picks it; Cancel picks nothing; either closes the sheet through the
// coordinator, which turns the file into the app's own and hands it to the swap model. Escape
// is the shell's, which closes the sheet as Cancel does.
FocusScope {
    id: picker

    required property Router router
    // The delegate the picked file goes to.
    required property SwapModel model
    required property int destination
    readonly property alias files: files
    readonly property alias grid: grid
    readonly property alias pathField: pathField
    // Where it opens: the user's Pictures folder, or the home folder when there is none.
    property url startFolder: {
        const pictures = coordinator.picturesFolder
        return PickerPaths.isFolder(pictures) ? pictures : PickerPaths.resolve(pictures, "~")
    }
    // What was wrong with the path typed last; empty when nothing is.
    property string note
    // The field holds something else than the folder on show.
    readonly property bool typed: pathField.text !== PickerPaths.localPath(files.folder)
    readonly property bool canOpen: typed ? pathField.text.trim() !== "" : grid.currentIndex >= 0
    // The files the picker chose, as it hands them to the coordinator (none: cancelled).
    signal finished(var chosen)

    function finish(chosen: var) {
        picker.finished(chosen)
        coordinator.didFinishPicking(chosen)
    }

    function showFolder(folder: url) {
        picker.note = ""
        files.folder = folder
        pathField.text = PickerPaths.localPath(folder)
    }

    // A tile: a folder is entered, a file picked.
    function activate(index: int) {
        if (index < 0 || index >= files.count)
            return
        const url = files.get(index, "fileUrl")
        if (files.get(index, "fileIsDir"))
            picker.showFolder(url)
        else
            picker.finish([url])
    }

    // What the field names: a folder is shown, a file this destination takes is picked.
    function openTyped() {
        const place = PickerPaths.resolve(files.folder, pathField.text)
        if (!PickerPaths.exists(place))
            picker.note = qsTrId("pickerNotFound")
        else if (PickerPaths.isFolder(place))
            picker.showFolder(place)
        else if (coordinator.accepts(place))
            picker.finish([place])
        else
            picker.note = qsTrId("pickerRefused")
    }

    function open() {
        if (picker.typed)
            picker.openTyped()
        else
            picker.activate(grid.currentIndex)
    }

    MediaPickerCoordinator {
        id: coordinator

        objectName: "coordinator"
        delegate: picker.model
        destination: picker.destination
        onDismissRequested: picker.router.sheet = undefined
    }

    FolderListModel {
        id: files

        // "Photos (*.jpg *.png ...)": the patterns between the brackets.
        nameFilters: {
            const filter = coordinator.nameFilters[0] ?? ""
            const patterns = /\(([^)]*)\)/.exec(filter)
            return patterns ? patterns[1].split(" ") : []
        }
        folder: picker.startFolder
        sortField: FolderListModel.Time
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        // The keyboard starts on the first entry of each folder.
        onStatusChanged: if (status === FolderListModel.Ready) grid.currentIndex = count > 0 ? 0 : -1
    }

    Component.onCompleted: pathField.text = PickerPaths.localPath(picker.startFolder)

    Shortcut {
        sequence: "Ctrl+L"
        enabled: picker.visible
        onActivated: {
            pathField.forceActiveFocus()
            pathField.selectAll()
        }
    }

    Item {
        id: pathRow

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.smallPadding
        height: Theme.minimumTapSize

        IconButton {
            id: upButton

            objectName: "pickerUp"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            symbol: "arrow.up.circle"
            color: interactive ? Theme.foreground : Theme.secondaryForeground
            interactive: String(files.parentFolder) !== ""
            accessibleName: qsTrId("a11yPickerUp")
            onTapped: picker.showFolder(files.parentFolder)
        }

        Rectangle {
            anchors.left: upButton.right
            anchors.leftMargin: Theme.smallPadding
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: Theme.minimumTapSize - Theme.smallPadding
            radius: Theme.smallPadding
            color: Theme.tileBackground

            TextInput {
                id: pathField

                objectName: "pickerPath"
                anchors.fill: parent
                anchors.leftMargin: Theme.regularPadding
                anchors.rightMargin: Theme.regularPadding
                verticalAlignment: TextInput.AlignVCenter
                font: Theme.subheadlineFont
                // Shown whole only while typed in; else the label below shows its end.
                color: activeFocus ? Theme.foreground : "transparent"
                selectionColor: Theme.withAlpha(Theme.brandTeal, 0.4)
                selectedTextColor: Theme.foreground
                clip: true
                activeFocusOnTab: true
                Accessible.name: qsTrId("a11yPickerPath")
                onAccepted: picker.openTyped()
                onTextEdited: picker.note = ""
                Keys.onDownPressed: grid.forceActiveFocus()
            }

            // The folder's path elided from the left: its last folders are the ones that tell.
            Text {
                anchors.fill: pathField
                visible: !pathField.activeFocus
                verticalAlignment: Text.AlignVCenter
                text: pathField.text
                font: Theme.subheadlineFont
                color: Theme.foreground
                elide: Text.ElideLeft
                Accessible.ignored: true
            }
        }
    }

    Item {
        id: noteLabel

        anchors.top: pathRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.defaultPadding
        anchors.rightMargin: Theme.defaultPadding
        height: picker.note === "" ? 0 : noteText.implicitHeight + Theme.smallPadding

        Text {
            id: noteText

            objectName: "pickerNote"
            width: parent.width
            visible: picker.note !== ""
            text: picker.note
            font: Theme.captionFont
            color: Theme.errorRed
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    GridView {
        id: grid

        objectName: "pickerGrid"
        readonly property int columns: 3
        anchors.top: noteLabel.bottom
        anchors.bottom: buttonBar.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.smallPadding
        clip: true
        focus: true
        model: files
        // Room inside the clip for the focus ring of the outer tiles.
        leftMargin: Theme.smallPadding / 2
        rightMargin: Theme.smallPadding / 2
        topMargin: Theme.smallPadding / 2
        cellWidth: Math.floor((width - leftMargin - rightMargin) / columns)
        cellHeight: cellWidth + 2 * Theme.captionFont.pixelSize + Theme.defaultPadding
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        Keys.onUpPressed: event => {
            if (grid.currentIndex < grid.columns)
                pathField.forceActiveFocus()
            else
                event.accepted = false
        }

        delegate: MediaPickerTile {
            required property int index
            required property string fileName
            required property url fileUrl
            required property bool fileIsDir
            required property date fileModified

            width: grid.cellWidth
            height: grid.cellHeight
            name: fileName
            file: fileUrl
            isFolder: fileIsDir
            isVideo: !fileIsDir && PickerPaths.isVideo(fileUrl)
            modified: fileModified
            onTapped: picker.activate(index)
            onActiveFocusChanged: if (activeFocus) grid.currentIndex = index
        }
    }

    Text {
        objectName: "pickerEmpty"
        anchors.centerIn: grid
        width: grid.width - 2 * Theme.largePadding
        visible: files.status === FolderListModel.Ready && files.count === 0
        text: picker.destination === MediaContent.Source ? qsTrId("pickerEmptyPhotos")
                                                         : qsTrId("pickerEmptyMedia")
        font: Theme.bodyFont
        color: Theme.secondaryForeground
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: buttonBar

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.minimumTapSize + 2 * Theme.smallPadding
        color: Theme.sheetBackground

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: Theme.hairline
            Accessible.ignored: true
        }

        TextButton {
            objectName: "pickerCancel"
            anchors.left: parent.left
            anchors.leftMargin: Theme.smallPadding
            anchors.verticalCenter: parent.verticalCenter
            text: qsTrId("pickerCancel")
            onTapped: picker.finish([])
        }

        TextButton {
            objectName: "pickerOpen"
            anchors.right: parent.right
            anchors.rightMargin: Theme.smallPadding
            anchors.verticalCenter: parent.verticalCenter
            text: qsTrId("pickerOpen")
            color: interactive ? Theme.brandTeal : Theme.secondaryForeground
            interactive: picker.canOpen
            onTapped: picker.open()
        }
    }
}
