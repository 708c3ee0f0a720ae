#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class SwapModel;

// Puts a swap model into the states the service would bring it to (faces known, a target
// uploaded), for the views that show them.
class SwapModelFixtures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("workflow/SwapModel.h")

public:
    using QObject::QObject;

    Q_INVOKABLE void setSourceFaces(SwapModel* model, const QList<QUrl>& faces);
    Q_INVOKABLE void setTarget(SwapModel* model, const QUrl& content, const QUrl& face);
    // A target with several faces (a group photo).
    Q_INVOKABLE void setTargetFaces(SwapModel* model, const QUrl& content, const QList<QUrl>& faces);
};
