pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// The settings: the two processing switches in a group that opens on demand, deleting all of
// the user's content behind a confirmation, the privacy and terms pages, the version.
FocusScope {
    id: screen

    required property Router router
    required property SwapModel model
    required property SettingsModel settings
    // Whether the processing group is open; closed each time the screen opens.
    property bool isEnhanecemntGroupExpanded: false
    // The package's version; empty when it does not say.
    property string fullVersion: ViewSupport.fullVersion
    readonly property ScreenEvents usageEvents: ScreenEvents {}

    Component.onCompleted: usageEvents.screenShown("Settings screen")

    SettingsActions {
        id: actions
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 2 * Theme.defaultPadding
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: form

            x: Theme.defaultPadding
            y: Theme.defaultPadding
            width: parent.width - 2 * Theme.defaultPadding
            spacing: 0

            SectionHeader { text: qsTrId("account") }

            Group {
                SettingsRow {
                    id: disclosure

                    objectName: "faceSwapSettingsRow"
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTrId("faceSwapSettings")
                    Accessible.description: screen.isEnhanecemntGroupExpanded ? qsTrId("a11yExpanded") : qsTrId("a11yCollapsed")
                    onTapped: screen.isEnhanecemntGroupExpanded = !screen.isEnhanecemntGroupExpanded

                    Label {
                        Layout.fillWidth: true
                        text: qsTrId("faceSwapSettings")
                        font: Theme.bodyFont
                        color: Theme.foreground
                        Accessible.ignored: true
                    }
                    Label {
                        text: "\u203a"
                        font.family: Theme.textFamily
                        font.pixelSize: Theme.topBarIconSize
                        color: Theme.brandTeal
                        rotation: screen.isEnhanecemntGroupExpanded ? 90 : 0
                        Accessible.ignored: true
                        Behavior on rotation { NumberAnimation { duration: Theme.disclosureDuration } }
                    }
                }

                SwitchRow {
                    objectName: "enhanceSwitch"
                    visible: screen.isEnhanecemntGroupExpanded
                    label: qsTrId("enhance")
                    checked: screen.settings?.isEnhancementOn ?? false
                    onToggled: on => { screen.settings.isEnhancementOn = on }
                }

                SwitchRow {
                    objectName: "upgradeSwitch"
                    visible: screen.isEnhanecemntGroupExpanded
                    label: qsTrId("realisticUpgrade")
                    caption: qsTrId("lessMatch")
                    checked: screen.settings?.isUpgradeOn ?? false
                    onToggled: on => { screen.settings.isUpgradeOn = on }
                }

                SettingsRow {
                    objectName: "deleteContentRow"
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTrId("deleteUserContent")
                    onTapped: actions.confirmDeleteContent(screen.router, screen.model)

                    Label {
                        Layout.fillWidth: true
                        text: qsTrId("deleteUserContent")
                        font: Theme.bodyFont
                        color: Theme.errorRed
                        Accessible.ignored: true
                    }
                }
            }

            SectionHeader { text: qsTrId("about") }

            Group {
                SettingsRow {
                    objectName: "privacyLink"
                    Accessible.role: Accessible.Link
                    Accessible.name: qsTrId("privacy")
                    onTapped: actions.openPrivacy()

                    LinkLabel { text: qsTrId("privacy") }
                }
                SettingsRow {
                    objectName: "termsLink"
                    Accessible.role: Accessible.Link
                    Accessible.name: qsTrId("terms")
                    onTapped: actions.openTerms()

                    LinkLabel { text: qsTrId("terms") }
                }
                SettingsRow {
                    objectName: "versionRow"
                    interactive: false
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTrId("appVersion") + " " + versionText.text

                    Label {
                        text: qsTrId("appVersion")
                        font: Theme.bodyFont
                        color: Theme.foreground
                        Accessible.ignored: true
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        id: versionText

                        objectName: "versionText"
                        text: screen.fullVersion !== "" ? screen.fullVersion : "Unknown"
                        font: Theme.bodyFont
                        color: Theme.secondaryForeground
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    // A section's title over its group. A plain Text: a Controls Label puts its own role
    // (static text) back when the screen reader comes, so it would not read as a heading.
    component SectionHeader: Text {
        Layout.fillWidth: true
        Layout.topMargin: Theme.largePadding
        Layout.bottomMargin: 6
        leftPadding: Theme.defaultPadding
        font: Theme.captionFont
        color: Theme.secondaryForeground
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    // Rows on one rounded card, hairlines between them.
    component Group: Rectangle {
        default property alias rows: column.data

        Layout.fillWidth: true
        implicitHeight: column.implicitHeight
        radius: Theme.cornerRadius
        color: Theme.groupBackground
        Accessible.ignored: true

        Column {
            id: column

            width: parent.width
        }
    }

    // A row of a group: a tap target unless `interactive` is off, with a hairline above every
    // row but the first.
    component SettingsRow: Tappable {
        id: row

        default property alias contents: layout.data

        width: parent ? parent.width : 0
        height: Math.max(Theme.minimumTapSize + 4, layout.implicitHeight + 2 * Theme.rowPadding)
        focusRadius: 4

        Rectangle {
            x: Theme.defaultPadding
            width: parent.width - x
            height: 1
            color: Theme.separator
            visible: row.y > 0
            Accessible.ignored: true
        }

        RowLayout {
            id: layout

            anchors.fill: parent
            anchors.leftMargin: Theme.defaultPadding
            anchors.rightMargin: Theme.defaultPadding
            spacing: Theme.defaultSpacing
        }
    }

    component LinkLabel: Label {
        Layout.fillWidth: true
        font: Theme.bodyFont
        color: Theme.brandTeal
        Accessible.ignored: true
    }

    // A labelled switch tinted in the brand purple, bound to a stored flag.
    component SwitchRow: SettingsRow {
        id: switchRow

        property string label
        property string caption
        property bool checked
        signal toggled(bool on)

        interactive: false
        Accessible.ignored: true

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Label {
                Layout.fillWidth: true
                text: switchRow.label
                font: Theme.bodyFont
                color: Theme.foreground
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
            Label {
                Layout.fillWidth: true
                visible: switchRow.caption !== ""
                text: switchRow.caption
                font: Theme.captionFont
                color: Theme.secondaryForeground
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
        }
        Switch {
            objectName: "switch"
            checked: switchRow.checked
            palette.highlight: Theme.brandPurple
            Accessible.name: switchRow.label
            onToggled: {
                switchRow.toggled(checked)
                // The stored flag decides, also when the other switch changes it.
                checked = Qt.binding(() => switchRow.checked)
            }
        }
    }
}
