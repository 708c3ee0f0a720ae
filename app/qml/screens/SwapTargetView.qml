import QtQuick
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// The target area: the picked photo or video with its face once both are known, else the
// prompt to pick one. The whole area opens the target picker; a file dropped on it is picked.
Tappable {
    id: view

    required property Router router
    required property SwapModel model
    readonly property ScreenEvents usageEvents: ScreenEvents {}

    readonly property bool showsMedia: !!model && String(model.content) !== ""
                                       && String(model.selectedTargetFace) !== ""

    function paste() {
        dropArea.paste()
    }

    function openPicker() {
        view.usageEvents.buttonTapped("Show target picker")
        view.router.sheet = Route.TargetPicker
    }

    Accessible.name: showsMedia ? qsTrId("a11yTargetChosen") : qsTrId("uploadTarget")
    Accessible.description: qsTrId("a11yPickTarget")
    onTapped: view.openPicker()

    Loader {
        objectName: "targetMedia"
        anchors.fill: parent
        active: view.showsMedia
        // Every face of the target; a tap on one makes it the face replaced (a group photo).
        // With bound components qmllint would follow the ids, but this Qt's Loader refuses them
        // at run time ("outside its creation context").
        // qmllint disable unqualified
        sourceComponent: MediaContentViewer {
            content: view.model.content
            fill: false
            faces: view.model.targetFaces.length > 0 ? view.model.targetFaces
                                                     : [view.model.selectedTargetFace]
            selectedFace: view.model.selectedTargetFace
            facesTappable: view.model.targetFaces.length > 1
            onFaceTapped: face => { view.model.selectedTargetFace = face }
        }
        // qmllint enable unqualified
    }

    BrandBorder {
        id: prompt

        objectName: "targetPrompt"
        anchors.fill: parent
        visible: !view.showsMedia
        shouldAnimate: false

        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.largePadding
            spacing: 0

            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.iconPadding
                text: qsTrId("uploadTarget")
                font: Theme.buttonFont
                color: Theme.foreground
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
            ThemeIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Theme.iconSize
                Layout.preferredHeight: Theme.iconSize
                symbol: "arrow.up.circle"
            }
        }
    }

    PickDropArea {
        id: dropArea
        objectName: "targetDrop"
        anchors.fill: parent
        model: view.model
        destination: MediaContent.Target
    }
}
