pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// One dialog drawn as a box with no fill of its own: the tinted icon and title in the button
// font, the body painted with the brand gradient, one button (two for a confirmation), all
// under a border of the tint colour that fades out towards both ends.
// The first button asks to dismiss; the second asks to confirm, which whoever shows the alert
// answers by dismissing first and then running the confirmed action.
Item {
    id: alert

    required property dialog dialog
    signal dismissed
    signal confirmed

    readonly property color tint: {
        switch (dialog.tint) {
        case "brandTeal":
            return Theme.brandTeal
        case "brandPurple":
            return Theme.brandPurple
        default:
            return Theme.errorRed
        }
    }
    readonly property bool hasSecondButton: dialog.secondButtonTitle !== ""
    readonly property real padding: Theme.defaultPadding

    implicitWidth: Theme.alertWidth
    implicitHeight: stack.implicitHeight + 4 * padding

    Accessible.role: Accessible.AlertMessage
    Accessible.name: dialog.title
    Accessible.description: dialog.body

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 2 * alert.padding
        spacing: Theme.defaultSpacing

        Row {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: implicitWidth
            spacing: Theme.defaultSpacing

            ThemeIcon {
                objectName: "alertIcon"
                anchors.verticalCenter: parent.verticalCenter
                symbol: alert.dialog.iconName
                color: alert.tint
            }
            Text {
                objectName: "alertTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: alert.dialog.title
                font: Theme.buttonFont
                color: alert.tint
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        GradientText {
            objectName: "alertBody"
            Layout.fillWidth: true
            topPadding: alert.padding
            bottomPadding: alert.padding
            text: alert.dialog.body
            font: Theme.headlineFont
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.defaultSpacing

            TextButton {
                id: firstButton
                objectName: "alertFirstButton"
                text: alert.dialog.firstButtonTitle
                color: alert.tint
                padding: Theme.smallPadding
                onTapped: alert.dismissed()
            }
            TextButton {
                objectName: "alertSecondButton"
                visible: alert.hasSecondButton
                text: alert.dialog.secondButtonTitle
                color: alert.tint
                padding: Theme.smallPadding
                onTapped: alert.confirmed()
            }
        }
    }

    FadingBorder {
        anchors.fill: parent
        anchors.margins: alert.padding
        startColor: alert.tint
        endColor: alert.tint
    }

    // The keyboard lands on the box when it comes up, so Enter answers and Tab moves inside it.
    onVisibleChanged: if (visible) firstButton.forceActiveFocus()
    Component.onCompleted: if (visible) firstButton.forceActiveFocus()
}
