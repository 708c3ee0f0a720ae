/*
 * Path helpers for the picker's QML. resolve turns typed text into an absolute, cleaned file URL
 * relative to the shown folder. The other methods ask the file system or the upload's MIME table
 * about a given URL.
 */
#include "screens/home/PickerPaths.h"

#include "service/MediaKind.h"

#include <QDir>
#include <QFileInfo>

PickerPaths::PickerPaths(QObject* parent)
    : QObject(parent) {}

QUrl PickerPaths::resolve(const QUrl& folder, const QString& typed) const {
    QString path = typed.trimmed();
    // A file: URL is converted to its local path, and a leading "~" is replaced by the home
    // directory, e.g. "~/a" becomes home plus "/a".
    if (path.startsWith(u"file:"))
        path = QUrl(path).toLocalFile();
    else if (path == u"~" || path.startsWith(u"~/"))
        path = QDir::homePath() + path.mid(1);
    // Only a path that is still relative is joined onto the shown folder.
    if (QDir::isRelativePath(path))
        path = QDir(folder.toLocalFile()).filePath(path);
    return QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(path)).absoluteFilePath());
}

bool PickerPaths::exists(const QUrl& place) const {
    return QFileInfo::exists(place.toLocalFile());
}

bool PickerPaths::isFolder(const QUrl& place) const {
    return QFileInfo(place.toLocalFile()).isDir();
}

QString PickerPaths::localPath(const QUrl& folder) const {
    return QDir::toNativeSeparators(folder.toLocalFile());
}

bool PickerPaths::isVideo(const QUrl& file) const {
    // The suffix is lower-cased before lookup, so "CLIP.MOV" and "clip.mov" are judged alike.
    const QString suffix = QFileInfo(file.fileName()).suffix().toLower();
    return videoMimeTypes().value(suffix).startsWith(u"video/");
}
