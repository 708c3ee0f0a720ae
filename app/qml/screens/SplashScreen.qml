import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects as Effects
import Pellora
import Pellora.Theme

// Shown while the app starts: the brand video, looping in a glowing teal circle, and the product
// name with its version. No controls; the coordinator replaces it.
Item {
    id: splash

    readonly property string versionText:
        qsTrId("splashVersion").arg(ViewSupport.fullVersion !== "" ? ViewSupport.fullVersion
                                                                    : "unknown")

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 50
        anchors.rightMargin: 50
        spacing: Theme.defaultSpacing

        Item {
            Layout.fillHeight: true
        }

        Item {
            id: circleBox
            Layout.fillWidth: true
            Layout.preferredHeight: width
            Accessible.ignored: true

            // The glow: a soft teal halo around the circle's outline.
            Effects.RectangularGlow {
                anchors.fill: parent
                glowRadius: 50
                spread: 0.05
                color: Theme.brandTeal
                cornerRadius: width / 2 + glowRadius
            }

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.background
            }

            FirstFrame {
                id: firstFrame
            }

            // The video, once the first frame is on screen.
            Loader {
                anchors.fill: parent
                active: firstFrame.shown
                source: "SplashVideo.qml"
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Text {
            objectName: "versionLine"
            Layout.fillWidth: true
            Layout.margins: Theme.defaultPadding
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: splash.versionText
            font.family: Theme.subheadlineFont.family
            font.pixelSize: Theme.subheadlineFont.pixelSize
            font.weight: Font.Light
            color: Theme.secondaryForeground
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
