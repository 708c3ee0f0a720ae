import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pellora
import Pellora.Theme
import Pellora.Testing

// One phone-sized window showing a state of the shared controls, with fixed data.
// Pages: theme, alert-error, alert-success, alert-confirm, loading-faces, loading-swap,
// faces, sheet.
Window {
    id: window

    required property string page

    width: 390
    height: 844
    visible: true
    color: Theme.background
    title: "Pellora gallery: " + page
    Material.theme: Material.Dark
    Material.accent: Theme.brandPurple

    // Beside this file, in the gallery's resources or in the sources when a scene loads it.
    readonly property var faces: [Qt.resolvedUrl("faces/hopper.jpg"),
                                  Qt.resolvedUrl("faces/astronaut.jpg"),
                                  // A face whose image never loads keeps pulsing.
                                  "http://127.0.0.1:9/faces/unreachable.jpg"]
    property url selectedFace: faces[1]

    Component.onCompleted: {
        switch (page) {
        case "alert-error":
            QueueFixtures.appendError("faceNotFound")
            break
        case "alert-success":
            QueueFixtures.appendSuccess(qsTrId("savedToGallery").arg(qsTrId("image")))
            break
        case "alert-confirm":
            QueueFixtures.appendConfirm(qsTrId("deleteContentConfirmation"), () => {})
            break
        case "loading-faces":
            QueueFixtures.appendPreloader([qsTrId("loadingFaces")], false)
            break
        case "loading-swap":
            QueueFixtures.appendPreloader([qsTrId("doingMagic"), qsTrId("swapSubtitle")], true, () => {})
            break
        }
    }

    LoadingOverlay {
        anchors.fill: parent

        AlertOverlay {
            anchors.fill: parent

            Loader {
                anchors.fill: parent
                sourceComponent: window.page === "faces" ? facesPage
                               : window.page === "sheet" ? sheetPage : themePage
            }
        }
    }

    // The controls a screen is made of, as the home screen lays them out.
    Component {
        id: themePage

        ColumnLayout {
            spacing: Theme.largePadding

            BrandBorder {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: Theme.defaultPadding
                Layout.leftMargin: Theme.largePadding
                Layout.rightMargin: Theme.largePadding

                Column {
                    anchors.centerIn: parent
                    width: parent.width - 2 * Theme.largePadding
                    spacing: Theme.iconPadding

                    Text {
                        width: parent.width
                        text: qsTrId("uploadTarget")
                        font: Theme.buttonFont
                        color: Theme.foreground
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    ThemeIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Theme.iconSize
                        height: Theme.iconSize
                        symbol: "arrow.up.circle"
                    }
                }
            }

            AppButton {
                Layout.alignment: Qt.AlignHCenter
                Layout.margins: Theme.defaultPadding
                text: qsTrId("swapIt")
            }

            BrandBorder {
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.avatarSize * 1.5
                Layout.leftMargin: Theme.largePadding
                Layout.rightMargin: Theme.largePadding

                Text {
                    anchors.centerIn: parent
                    width: parent.width - 2 * Theme.largePadding
                    text: qsTrId("uploadSource")
                    font: Theme.buttonFont
                    color: Theme.foreground
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            GradientText {
                Layout.fillWidth: true
                text: qsTrId("noContent")
                font: Theme.headlineFont
                horizontalAlignment: Text.AlignHCenter
            }

            Row {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: Theme.defaultPadding
                spacing: Theme.largePadding
                Repeater {
                    model: ["xmark", "gear", "folder", "plus.circle.fill", "arrow.up.circle",
                            "exclamationmark.square.fill", "checkmark.square.fill",
                            "questionmark.square.fill"]
                    ThemeIcon {
                        required property string modelData
                        width: Theme.smallIconSize
                        height: Theme.smallIconSize
                        symbol: modelData
                        color: Theme.iconTint
                    }
                }
            }
        }
    }

    // Face rows: the home screen's, with the add button, a selected face and one that never
    // loads; and the single target face laid over a picture.
    Component {
        id: facesPage

        ColumnLayout {
            spacing: Theme.largePadding

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: Theme.largePadding

                Image {
                    id: picture
                    anchors.fill: parent
                    anchors.bottomMargin: Theme.faceRowDrop
                    source: Qt.resolvedUrl("faces/astronaut_swapped.jpg")
                    fillMode: Image.PreserveAspectFit
                }
                FaceListView {
                    x: Theme.faceRowInset
                    anchors.bottom: parent.bottom
                    faces: [window.faces[0]]
                    selectedFace: window.faces[0]
                }
            }

            BrandBorder {
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.avatarSize * 1.5 + 2 * Theme.defaultPadding
                Layout.leftMargin: Theme.largePadding
                Layout.rightMargin: Theme.largePadding
                Layout.bottomMargin: Theme.largePadding
                paintsContent: false

                FaceListView {
                    anchors.verticalCenter: parent.verticalCenter
                    x: Theme.defaultPadding
                    faces: window.faces
                    selectedFace: window.selectedFace
                    hasAddButton: true
                    facesTappable: true
                    onFaceTapped: face => { window.selectedFace = face }
                }
            }
        }
    }

    // A sheet as the shell presents it, with a little content.
    Component {
        id: sheetPage

        Rectangle {
            color: "#101014"

            SheetView {
                anchors.fill: parent
                anchors.topMargin: 40
                title: qsTrId("settings")

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.largePadding
                    spacing: Theme.defaultSpacing

                    Label {
                        text: qsTrId("faceSwapSettings")
                        font: Theme.subheadlineFont
                        color: Theme.secondaryForeground
                    }
                    Switch {
                        Layout.fillWidth: true
                        text: qsTrId("enhance")
                        font: Theme.bodyFont
                        checked: true
                    }
                    Switch {
                        Layout.fillWidth: true
                        text: qsTrId("realisticUpgrade")
                        font: Theme.bodyFont
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }
    }
}
