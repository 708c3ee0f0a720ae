import QtQuick

// A plain text tap target (the alert's buttons, links): the text with `padding` on every side,
// no pressed look.
Tappable {
    id: button

    property string text
    property font font: Theme.headlineFont
    property color color: Theme.foreground
    property real padding: Theme.smallPadding

    implicitWidth: Math.max(label.implicitWidth + 2 * padding, Theme.minimumTapSize)
    implicitHeight: Math.max(label.implicitHeight + 2 * padding, Theme.minimumTapSize)
    focusRadius: Theme.smallPadding
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        font: button.font
        color: button.color
        Accessible.ignored: true
    }
}
