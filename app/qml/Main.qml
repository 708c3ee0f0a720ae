import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pellora
import Pellora.Theme

// The one phone-sized window: the coordinator's current top-level view, drawn dark.
Window {
    id: window

    required property Pellora entry
    readonly property AppCoordinator coordinator: entry.coordinator

    width: 390
    height: 844
    visible: true
    color: Theme.background
    title: "Pellora"
    Material.theme: Material.Dark
    Material.accent: Theme.brandPurple

    Loader {
        id: currentView
        objectName: "currentView"
        anchors.fill: parent
        sourceComponent: {
            switch (window.coordinator.currentViewName) {
            case "main":
                return mainPlaceholder
            case "onboarding":
                return onboardingPlaceholder
            default:
                return splashPlaceholder
            }
        }
    }

    Component {
        id: splashPlaceholder
        ViewPlaceholder {
            objectName: "splash"
            label: "Splash"
        }
    }

    Component {
        id: onboardingPlaceholder
        ViewPlaceholder {
            objectName: "onboarding"
            label: "Onboarding"
            onActivated: window.coordinator.finishOnboarding()
        }
    }

    Component {
        id: mainPlaceholder
        ViewPlaceholder {
            objectName: "main"
            label: "Main"
        }
    }

    Component.onCompleted: entry.start()
}
