pragma ComponentBehavior: Bound
import QtQuick
import Pellora.Theme

// A row of faces overlapping by 10 points, with an add button in front when `hasAddButton`.
// `selectedFace` is drawn 1.1 times larger and above all others; otherwise each face is drawn
// above the one after it.
Item {
    id: faceList

    // Face image URLs, in order: a list, or a list model with an `imageURL` role.
    property var faces: []
    property url selectedFace
    property real faceSize: Theme.avatarSize
    property bool hasAddButton: false
    // A tap on a face sends faceTapped; otherwise the faces are pictures only.
    property bool facesTappable: false

    signal faceTapped(url face)
    signal addRequested

    // The scroller the row sits in, if any (the home screen's). Only the faces in its view, and
    // one face to either side, load their pictures: a long row costs what a screenful does. A
    // row outside a scroller is on screen whole.
    readonly property Flickable scroller: {
        for (let item = parent; item; item = item.parent) {
            if (item instanceof Flickable)
                return item
        }
        return null
    }
    readonly property real viewLeft: scroller ? scroller.contentX - x - faceSize : -Infinity
    readonly property real viewRight: scroller ? scroller.contentX - x + scroller.width + faceSize
                                               : Infinity

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: -Theme.regularPadding

        move: Transition {
            NumberAnimation {
                properties: "x"
                duration: Theme.rowMoveDuration
                easing.type: Easing.OutQuad
            }
        }
        add: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: Theme.rowMoveDuration
                easing.type: Easing.OutQuad
            }
        }

        Tappable {
            id: addButton
            objectName: "faceAddButton"
            visible: faceList.hasAddButton
            // A hidden button is no button for the screen reader either.
            Accessible.ignored: !visible
            Accessible.name: qsTrId("a11yAddFace")
            width: Theme.avatarSize
            height: Theme.avatarSize
            anchors.verticalCenter: parent.verticalCenter
            focusRadius: Theme.avatarSize / 2
            onTapped: faceList.addRequested()

            ThemeIcon {
                anchors.fill: parent
                symbol: "plus.circle.fill"
                color: "white"
            }
        }

        Repeater {
            id: faceRepeater
            model: faceList.faces

            AvatarView {
                id: face

                // A list's entry, or the model's row.
                required property var model
                required property int index

                y: (row.height - height) / 2
                imageURL: face.model.imageURL !== undefined ? face.model.imageURL : face.model.modelData
                // Where the row will place it, known before the row has laid it out (its x is
                // still 0 then, and a picture asked for at creation is fetched at once).
                readonly property real slotX: (faceList.hasAddButton ? Theme.avatarSize + row.spacing : 0)
                                              + index * (faceList.faceSize + row.spacing)

                loadsImage: slotX + faceList.faceSize >= faceList.viewLeft && slotX <= faceList.viewRight
                size: faceList.faceSize
                isSelected: String(imageURL) === String(faceList.selectedFace)
                interactive: faceList.facesTappable
                onTapped: faceList.faceTapped(face.imageURL)
                position: index + 1
                count: faceRepeater.count
                z: isSelected ? 100 : -1 - index
                scale: isSelected ? 1.1 : 1

                Behavior on scale {
                    NumberAnimation {
                        duration: Theme.selectionDuration
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
    }
}
