import QtQuick

// A theme icon as a tap target (close buttons, top-bar icons): `iconSize` drawn, at least a
// comfortable tap area, no pressed look. The accessible name is the caller's, localised.
Tappable {
    id: button

    property string symbol
    property color color: Theme.foreground
    property real iconSize: Theme.smallIconSize
    property string accessibleName

    implicitWidth: Math.max(iconSize, Theme.minimumTapSize)
    implicitHeight: Math.max(iconSize, Theme.minimumTapSize)
    focusRadius: width / 2
    Accessible.name: accessibleName

    ThemeIcon {
        anchors.centerIn: parent
        width: button.iconSize
        height: button.iconSize
        symbol: button.symbol
        color: button.color
    }
}
