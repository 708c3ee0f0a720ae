import QtQuick
import QtQuick.Controls
import Pellora
import Pellora.Theme

// The user's faces: a scrolling face row with the add button in front, or, while the service
// knows none, the prompt to upload a photo. The home screen asks for the faces whenever it
// appears without them; the prompt asks again when the faces are taken away (all content
// deleted).
// A photo dropped on the area is picked as a source.
FocusScope {
    id: view

    required property SwapModel model
    required property Router router
    required property real faceSize
    required property real viewHeight
    readonly property ScreenEvents usageEvents: ScreenEvents {}

    readonly property bool showsFaces: faceModel.count > 0

    onShowsFacesChanged: if (!showsFaces && view.model) view.model.loadSourceFaces()

    function paste() {
        dropArea.paste()
    }

    function openPickerFromPrompt() {
        view.usageEvents.buttonTapped("Show source picker")
        view.router.sheet = Route.SourcePicker
    }

    implicitHeight: viewHeight

    FaceListModel {
        id: faceModel

        swapModel: view.model
    }

    // The loaders' components use this file's ids, which qmllint of this Qt cannot follow.
    // With bound components qmllint would follow the ids, but this Qt's Loader refuses them
    // at run time ("outside its creation context").
    // qmllint disable unqualified
    Loader {
        objectName: "faceRow"
        anchors.fill: parent
        active: view.showsFaces
        focus: active
        sourceComponent: ScrollView {
            id: scroller

            objectName: "faceScroller"
            contentHeight: availableHeight
            ScrollBar.horizontal.policy: ScrollBar.AsNeeded
            ScrollBar.vertical.policy: ScrollBar.AlwaysOff
            clip: true

            FaceListView {
                objectName: "faceList"
                height: scroller.availableHeight
                faces: faceModel
                faceSize: view.faceSize
                selectedFace: view.model.selectedSourceFace
                hasAddButton: true
                facesTappable: true
                onAddRequested: view.router.sheet = Route.SourcePicker
                onFaceTapped: face => { view.model.selectedSourceFace = face }
            }
        }
    }

    Loader {
        objectName: "sourcePromptLoader"
        anchors.fill: parent
        active: !view.showsFaces
        focus: active
        sourceComponent: Tappable {
            objectName: "sourcePrompt"
            Accessible.name: qsTrId("uploadSource")
            Accessible.description: qsTrId("a11yPickSource")
            onTapped: view.openPickerFromPrompt()

            BrandBorder {
                anchors.fill: parent
                shouldAnimate: false

                Text {
                    anchors.fill: parent
                    anchors.margins: Theme.regularPadding
                    text: qsTrId("uploadSource")
                    font: Theme.buttonFont
                    color: Theme.foreground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    Accessible.ignored: true
                }
            }
        }
    }

    // qmllint enable unqualified

    PickDropArea {
        id: dropArea
        objectName: "sourceDrop"
        anchors.fill: parent
        model: view.model
        destination: MediaContent.Source
    }
}
