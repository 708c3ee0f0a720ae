import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pellora
import Pellora.Theme

// The one phone-sized window: the coordinator's current top-level view (the splash, the
// onboarding pages, or the main shell with the home screen), with the loading overlay above
// everything, drawn dark. It opens at a phone's size and can be resized.
Window {
    id: window

    required property Pellora entry
    readonly property AppCoordinator coordinator: entry.coordinator

    width: 390
    height: 844
    minimumWidth: 320
    minimumHeight: 568
    visible: true
    color: Theme.background
    title: "Pellora"
    Material.theme: Material.Dark
    Material.accent: Theme.brandPurple

    // Over the current view, whichever it is: the loading screen of the first queued preloader.
    LoadingOverlay {
        id: loadingOverlay

        objectName: "loadingOverlay"
        anchors.fill: parent

        Loader {
            id: currentView

            readonly property int view: window.coordinator.currentView

            objectName: "currentView"
            anchors.fill: parent
            focus: true
            onViewChanged: window.showCurrentView()
        }
    }

    // The splash is drawn from this file; the views after it are files of their own, read when
    // they are first shown, so that their screens and imports do not hold back the first frame.
    function showCurrentView() {
        switch (currentView.view) {
        case AppCoordinator.Main:
            currentView.setSource("navigation/MainView.qml", { entry: window.entry })
            break
        case AppCoordinator.Onboarding:
            currentView.setSource("screens/OnboardingView.qml", { coordinator: window.coordinator })
            break
        default:
            currentView.sourceComponent = splashView
        }
    }

    // No alerts here: a dialog queued meanwhile waits for the main shell.
    Component {
        id: splashView
        SplashScreen {
            objectName: "splash"
        }
    }

    // The desktop's quit key; closing the window quits too.
    Shortcut {
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        onActivated: Qt.quit()
    }

    Component.onCompleted: {
        window.showCurrentView()
        entry.start()
    }
}
