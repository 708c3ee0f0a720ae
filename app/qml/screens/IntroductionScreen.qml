pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellora
import Pellora.Theme

// The two onboarding pages, swipeable, with one "next" button: on the first page it moves on,
// on the last it finishes.
FocusScope {
    id: screen

    property int page: 0
    readonly property ScreenEvents usageEvents: ScreenEvents {}
    // The user is done with the onboarding.
    signal finish

    function next() {
        if (screen.page >= 1) {
            screen.usageEvents.buttonTapped("SECOND_ONBOARDING_BUTTON")
            screen.finish()
        } else {
            screen.usageEvents.buttonTapped("FIRST_ONBOARDING_BUTTON")
            screen.page += 1
        }
    }

    onPageChanged: if (pages.currentIndex !== screen.page) pages.currentIndex = screen.page

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.defaultSpacing

        SwipeView {
            id: pages
            objectName: "pages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Kept in step both ways: the button moves the pages, a swipe moves `page`.
            Component.onCompleted: pages.currentIndex = screen.page
            onCurrentIndexChanged: screen.page = pages.currentIndex
            clip: true

            OnboardingScreenItem {
                videoURL: ViewSupport.resourceVideoURL("intro_1")
                text: qsTrId("maintainPrivacy")
            }
            OnboardingScreenItem {
                videoURL: ViewSupport.resourceVideoURL("intro_2")
                text: qsTrId("makeRealisticSwaps")
            }
        }

        AppButton {
            objectName: "nextButton"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.defaultPadding
            Layout.rightMargin: Theme.defaultPadding
            Layout.bottomMargin: Theme.defaultPadding
            text: qsTrId("next")
            focus: true
            onTapped: screen.next()
        }
    }
}
