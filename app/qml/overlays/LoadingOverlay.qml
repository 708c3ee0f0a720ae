import QtQuick
import Pellora
import Pellora.Theme

// Lays a LoadingScreen for the front entry of the shared preloader queue over its content,
// fading in, exactly while the queue is not empty. The root view puts it
// around everything, so it covers the alert overlay too.
ModalLayer {
    id: loadingOverlay

    readonly property bool isPresenting: !InteractionManager.isEmpty
    readonly property preloader front: InteractionManager.front

    active: isPresenting
    // The screen has its own dark layer and fades itself in.
    dimming: 0
    fadeDuration: 0

    overlay: FadeInAnimation {
        anchors.fill: parent

        LoadingScreen {
            anchors.fill: parent
            title: loadingOverlay.front.title
            subtitle: loadingOverlay.front.subtitle
            hasSubtitle: loadingOverlay.front.messages.length > 1
            showLogo: loadingOverlay.front.withLogo
            hasCancel: loadingOverlay.front.hasCancel
            onCancelled: InteractionManager.cancelFront()
        }
    }
}
