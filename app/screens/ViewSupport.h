#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the media screens' QML needs from the C++ side beyond their models: the media kind of a
// URL, the packaged videos, the version and the centre-mode video frame.
class ViewSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "<short version>.<build>", or empty when the package has no version information.
    Q_PROPERTY(QString fullVersion READ fullVersion CONSTANT)

public:
    explicit ViewSupport(QObject* parent = nullptr);
    static ViewSupport* create(QQmlEngine*, QJSEngine*);

    QString fullVersion() const;

    Q_INVOKABLE bool isImage(const QUrl& url) const;
    Q_INVOKABLE bool isVideo(const QUrl& url) const;
    // The packaged video "<name>.mp4"; a missing one stops the program.
    Q_INVOKABLE QUrl resourceVideoURL(const QString& name) const;
    // The video's frame in centre mode; an empty rectangle when the natural size is unknown.
    Q_INVOKABLE QRectF centerModeFrame(QSizeF naturalSize, QSizeF bounds) const;
    // The desktop refused to open `file` (or its folder): an error box that says so.
    Q_INVOKABLE void reportDesktopRefused(const QUrl& file) const;
};
