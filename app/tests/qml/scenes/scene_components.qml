import QtQuick
import QtTest
import Pellora.Testing

// The component gallery's pages, for scripts/screenshots.sh: the gallery's own window (the file
// the scene's `gallery` names) showing the page its data row names.
TestCase {
    name: "Components"
    when: windowShown

    function test_page_data() {
        return ["theme", "alert-error", "alert-success", "alert-confirm", "loading-faces",
                "loading-swap", "faces", "sheet"].map(page => ({ tag: page, page: page }))
    }

    function test_page(data) {
        const gallery = Qt.createComponent(Scene.config.gallery)
        verify(gallery.status === Component.Ready, gallery.errorString())
        const window = createTemporaryObject(gallery, null, { page: data.page })
        verify(window, "no gallery window")
        // In front, as the gallery's window is on its own: the focus ring shows.
        window.requestActivate()
        tryVerify(() => window.active, 5000)
        waitForRendering(window.contentItem)
        // Long enough for images to load, the fades to end and the glows to swing.
        wait(3200)
        grabImage(window.contentItem).save(Scene.shot)
        QueueFixtures.clear()
    }
}
