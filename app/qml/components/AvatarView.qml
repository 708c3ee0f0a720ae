import QtQuick
import Pellora.Theme

// One face: the image at `imageURL` cropped to a circle of `size`, a teal placeholder pulsing
// between opacity 0.3 and 0.7 until the image is there (for good if it never loads), and a
// teal glow while selected. `size` / 8 of room above and below for the glow. Tappable only when
// `interactive`: then a tap anywhere sends `tapped`.
// The image is a capability URL of the service: it is fetched as it is, never with the token.
Tappable {
    id: avatar

    property url imageURL
    // False while the face is out of view: the picture is not fetched (the placeholder shows);
    // once fetched it stays.
    property bool loadsImage: true
    property bool fetched: false
    property real size: Theme.avatarSize
    property bool isSelected: false
    // For the screen reader: "Face 2 of 3", with ", selected" when it is.
    property int position: 0
    property int count: 0

    readonly property bool hasImage: image.status === Image.Ready

    implicitWidth: size
    implicitHeight: size + 2 * size / 8
    interactive: false
    // A tap on a face never reaches what lies below (the target area under the face row over a
    // picture).
    gesturePolicy: TapHandler.ReleaseWithinBounds
    focusTarget: frame
    focusRadius: avatar.size / 2

    Accessible.role: interactive ? Accessible.Button : Accessible.Graphic
    Accessible.name: isSelected ? qsTrId("a11yFaceSelected").arg(position).arg(count)
                                : qsTrId("a11yFace").arg(position).arg(count)
    Accessible.selected: isSelected

    Item {
        id: frame
        width: avatar.size
        height: avatar.size
        anchors.centerIn: parent

        CircleGlow {
            objectName: "avatarGlow"
            anchors.fill: parent
            glowRadius: avatar.size / 8
            spread: 0.2
            color: avatar.isSelected ? Theme.brandTeal : "transparent"

            Behavior on color {
                ColorAnimation {
                    duration: Theme.fadeDuration
                    easing.type: Easing.InOutQuad
                }
            }
        }

        Rectangle {
            objectName: "avatarPlaceholder"
            anchors.fill: parent
            radius: width / 2
            color: Theme.brandTeal
            visible: !avatar.hasImage
            Accessible.ignored: true

            // Until the picture is there, for good if it never comes.
            SequentialAnimation on opacity {
                running: !avatar.hasImage && avatar.visible
                loops: Animation.Infinite

                NumberAnimation {
                    from: 0.7
                    to: 0.3
                    duration: Theme.placeholderPulseDuration
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    from: 0.3
                    to: 0.7
                    duration: Theme.placeholderPulseDuration
                    easing.type: Easing.InOutQuad
                }
            }
        }

        RoundedClip {
            anchors.fill: parent
            radius: width / 2
            visible: avatar.hasImage
            Accessible.ignored: true

            Image {
                id: image
                objectName: "avatarImage"
                anchors.fill: parent
                source: avatar.loadsImage || avatar.fetched ? avatar.imageURL : ""
                onStatusChanged: if (status !== Image.Null) avatar.fetched = true
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: avatar.size * 3
                sourceSize.height: avatar.size * 3
            }
        }
    }
}
