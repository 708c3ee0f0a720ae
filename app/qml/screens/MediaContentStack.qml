pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// The result over its origin, to compare them: drag across the result to uncover the origin
// left of the finger (back to the full result on release); tap to switch between the two once
// the origin has loaded. The origin is drawn only after the result has appeared.
FocusScope {
    id: stack

    required property url origin
    required property url result

    property bool isUpperContentLoaded: false
    property bool isBelowContentLoaded: false
    // The compare divider, in points from the left edge of the result.
    property real dragOffset: 0
    property bool isUpperContentHidden: false

    function flip() {
        if (stack.isBelowContentLoaded)
            stack.isUpperContentHidden = !stack.isUpperContentHidden
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        Tappable {
            id: layers
            objectName: "compareLayers"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: Theme.defaultPadding
            Layout.bottomMargin: Theme.defaultPadding
            focus: true

            Accessible.name: qsTrId("a11yCompareStack")
            onTapped: stack.flip()

            MediaContentViewer {
                id: below
                objectName: "originViewer"
                anchors.fill: parent
                content: stack.origin
                opacity: stack.isUpperContentLoaded ? 1 : 0
                onLoad: stack.isBelowContentLoaded = true
                Accessible.ignored: true
            }

            // The result, cut away left of the divider by a window that starts there.
            Item {
                id: upper
                objectName: "resultLayer"
                anchors.fill: parent
                opacity: stack.isUpperContentHidden ? 0 : 1
                Accessible.ignored: true

                Behavior on opacity {
                    NumberAnimation {
                        duration: Theme.selectionDuration
                        easing.type: Easing.InOutQuad
                    }
                }

                Item {
                    objectName: "resultWindow"
                    x: Math.min(stack.dragOffset, upper.width)
                    width: upper.width - x
                    height: upper.height
                    clip: true

                    MediaContentViewer {
                        id: above
                        objectName: "resultViewer"
                        x: -parent.x
                        width: upper.width
                        height: upper.height
                        content: stack.result
                        onLoad: stack.isUpperContentLoaded = true
                    }
                }

                // Where the two meet while the finger is down.
                Rectangle {
                    objectName: "dividerLine"
                    visible: stack.dragOffset > above.mediaRect.x
                             && stack.dragOffset < above.mediaRect.x + above.mediaRect.width
                    x: stack.dragOffset - width / 2
                    y: above.mediaRect.y
                    width: 2
                    height: above.mediaRect.height
                    color: Theme.foreground
                    opacity: 0.85
                    Accessible.ignored: true
                }

                DragHandler {
                    id: drag
                    objectName: "compareDrag"
                    target: null
                    dragThreshold: 10
                    // With the result hidden there is nothing to uncover.
                    enabled: !stack.isUpperContentHidden
                    onCentroidChanged: {
                        if (drag.active)
                            stack.dragOffset = Math.max(0, drag.centroid.position.x)
                    }
                    onActiveChanged: {
                        if (!drag.active)
                            stack.dragOffset = 0
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Text {
            id: hint
            objectName: "resultHint"
            Layout.fillWidth: true
            Layout.margins: Theme.defaultPadding
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTrId("resultHint")
            font: Theme.subheadlineFont
            color: Theme.secondaryForeground
            opacity: stack.isBelowContentLoaded ? 1 : 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !stack.isBelowContentLoaded
        }
    }
}
