/*
 * Forwards to the swap model's own setters, so tests reach the states the upload path produces.
 */
#include "testing/SwapModelFixtures.h"

#include "workflow/SwapModel.h"

void SwapModelFixtures::setSourceFaces(SwapModel* model, const QList<QUrl>& faces) {
    model->setSourceFaces(faces);
}

void SwapModelFixtures::setTarget(SwapModel* model, const QUrl& content, const QUrl& face) {
    // An empty face URL becomes an empty face list, not a list holding one empty URL.
    model->applyUpload(content, face.isEmpty() ? QList<QUrl>() : QList<QUrl>{face}, true);
}

void SwapModelFixtures::setTargetFaces(SwapModel* model, const QUrl& content,
                                       const QList<QUrl>& faces) {
    model->applyUpload(content, faces, true);
}
