#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the picker's QML cannot see for itself: where a typed path leads, and which files get
// the video mark.
class PickerPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PickerPaths(QObject* parent = nullptr);

    // A path typed while `folder` is shown: absolute, "~/...", a file URL, or relative to
    // `folder`; cleaned.
    Q_INVOKABLE QUrl resolve(const QUrl& folder, const QString& typed) const;
    Q_INVOKABLE bool exists(const QUrl& place) const;
    Q_INVOKABLE bool isFolder(const QUrl& place) const;
    // The folder as the path field shows it.
    Q_INVOKABLE QString localPath(const QUrl& folder) const;
    // A video by the table the upload goes by (some picture types share that table).
    Q_INVOKABLE bool isVideo(const QUrl& file) const;
};
