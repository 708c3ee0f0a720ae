import QtQuick

// A theme icon as a tap target (close buttons, top-bar icons): `iconSize` drawn, at least a
// comfortable tap area, no pressed look. The accessible name is the caller's, localised.
Item {
    id: button

    property string symbol
    property color color: Theme.foreground
    property real iconSize: 24
    property string accessibleName
    signal tapped

    implicitWidth: Math.max(iconSize, Theme.minimumTapSize)
    implicitHeight: Math.max(iconSize, Theme.minimumTapSize)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: button.tapped()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            button.tapped()
        }
    }

    ThemeIcon {
        anchors.centerIn: parent
        width: button.iconSize
        height: button.iconSize
        symbol: button.symbol
        color: button.color
    }

    TapHandler {
        onTapped: button.tapped()
    }

    FocusRing {
        radius: button.width / 2
    }
}
