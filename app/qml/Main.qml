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

            objectName: "currentView"
            anchors.fill: parent
            focus: true
            sourceComponent: {
                switch (window.coordinator.currentView) {
                case AppCoordinator.Main:
                    return mainView
                case AppCoordinator.Onboarding:
                    return onboardingView
                default:
                    return splashView
                }
            }
        }
    }

    // The views are made by the loader and the shell, outside this file's context; qmllint of
    // this Qt cannot follow their use of the ids here.
    // qmllint disable unqualified
    // No alerts here: a dialog queued meanwhile waits for the main shell.
    Component {
        id: splashView
        SplashScreen {
            objectName: "splash"
        }
    }

    Component {
        id: onboardingView
        IntroductionScreen {
            objectName: "onboarding"
            onFinish: window.coordinator.finishOnboarding()
        }
    }

    // The main shell, created once the coordinator shows it, with the home screen at its root.
    Component {
        id: mainView

        RouterView {
            id: shell

            objectName: "main"
            router: window.entry.router
            // A file opened with the app from a file manager becomes the target.
            Component.onCompleted: window.entry.openFileIn(shell.swapModel)
            content: Component {
                HomeScreen {
                    router: shell.router
                    model: shell.swapModel
                }
            }
        }
    }

    // qmllint enable unqualified

    // The desktop's quit key; closing the window quits too.
    Shortcut {
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        onActivated: Qt.quit()
    }

    Component.onCompleted: entry.start()
}
