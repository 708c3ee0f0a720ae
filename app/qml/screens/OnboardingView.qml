import QtQuick
import Pellora

// The onboarding pages as the root view shows them on a first start; read only then (see
// MainView).
IntroductionScreen {
    id: onboarding

    required property AppCoordinator coordinator

    objectName: "onboarding"
    onFinish: onboarding.coordinator.finishOnboarding()
}
