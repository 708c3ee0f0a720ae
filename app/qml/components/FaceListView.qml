pragma ComponentBehavior: Bound
import QtQuick
import Pellora.Theme

// A row of faces overlapping by 10 points, with an add button in front when `addAction` is a
// function. The selected face (the caller decides through `isFaceSelected`) is drawn 1.1 times
// larger and above all others; otherwise each face is drawn above the one after it.
Item {
    id: faceList

    // Face image URLs, in order.
    property var faces: []
    // function(url) -> bool.
    property var isFaceSelected: () => false
    property real faceSize: Theme.avatarSize
    // function(); null: no add button.
    property var addAction: null
    // function(url), handed to every avatar; null: the faces are not tappable.
    property var faceTapAction: null

    readonly property bool hasAddButton: typeof addAction === "function"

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
                duration: 500
                easing.type: Easing.OutQuad
            }
        }
        add: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 500
                easing.type: Easing.OutQuad
            }
        }

        Item {
            id: addButton
            objectName: "faceAddButton"
            visible: faceList.hasAddButton
            // A hidden button is no button for the screen reader either.
            Accessible.ignored: !visible
            width: Theme.avatarSize
            height: Theme.avatarSize
            anchors.verticalCenter: parent.verticalCenter
            activeFocusOnTab: visible

            Accessible.role: Accessible.Button
            Accessible.name: qsTrId("a11yAddFace")
            Accessible.focusable: true
            Accessible.onPressAction: faceList.addAction.call(null)

            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    event.accepted = true
                    faceList.addAction.call(null)
                }
            }

            ThemeIcon {
                anchors.fill: parent
                symbol: "plus.circle.fill"
                color: "white"
            }
            TapHandler {
                onTapped: faceList.addAction.call(null)
            }
            FocusRing {
                radius: Theme.avatarSize / 2
            }
        }

        Repeater {
            model: faceList.faces

            AvatarView {
                required property url modelData
                required property int index

                y: (row.height - height) / 2
                imageURL: modelData
                // Where the row will place it, known before the row has laid it out (its x is
                // still 0 then, and a picture asked for at creation is fetched at once).
                readonly property real slotX: (faceList.hasAddButton ? Theme.avatarSize + row.spacing : 0)
                                              + index * (faceList.faceSize + row.spacing)

                loadsImage: slotX + faceList.faceSize >= faceList.viewLeft && slotX <= faceList.viewRight
                size: faceList.faceSize
                isSelected: faceList.isFaceSelected.call(null, modelData)
                tapAction: faceList.faceTapAction
                position: index + 1
                count: faceList.faces.length
                z: isSelected ? 100 : -1 - index
                scale: isSelected ? 1.1 : 1

                Behavior on scale {
                    NumberAnimation {
                        duration: 350
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
    }
}
