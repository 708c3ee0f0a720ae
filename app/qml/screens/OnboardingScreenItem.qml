import QtQuick
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// One onboarding page: a looping video, fitted with rounded corners, over a line of gradient text.
Item {
    id: page

    required property url videoURL
    // Already localised.
    required property string text

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        AppVideoPlayer {
            objectName: "pagePlayer"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 2 * Theme.defaultPadding
            Accessible.ignored: true
            controller: AppPlayerController {
                url: page.videoURL
                mode: AppPlayerController.Center
            }
        }

        GradientText {
            objectName: "pageText"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.pagePadding
            Layout.rightMargin: Theme.pagePadding
            Layout.bottomMargin: Theme.regularPadding
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.text
            font.family: Theme.headlineFont.family
            font.pixelSize: Theme.headlineFont.pixelSize
            font.weight: Font.Light
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
