/*
 * Copies a compiled-in resource into the cache's "resources" folder under a name that carries a
 * hash of its bytes. The copy is rewritten only when its bytes differ, and other copies sharing
 * the resource's base name and suffix are deleted.
 */
#include "platform/ResourceFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A missing or unreadable file reads as empty, so it never equals a non-empty resource and forces
// a write.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

std::optional<QUrl> cachedResourceFile(const QString& resourcePath) {
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = resource.readAll();

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return std::nullopt;
    QDir folder(QDir(cache).filePath(QStringLiteral("resources")));
    if (!folder.mkpath(QStringLiteral(".")))
        return std::nullopt;

    // Named by content, so an update of the app never plays an older copy.
    const QFileInfo info(resourcePath);
    // The first 16 hex digits of the SHA-256: "intro.mp4" is stored as "intro-" followed by those
    // digits and ".mp4".
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(16));
    const QString stem = info.completeBaseName();
    const QString name = stem + u'-' + digest + u'.' + info.suffix();
    const QString path = folder.filePath(name);

    if (readAll(path) != content) {
        // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
        // half-written copy. A short write or a failed commit gives nothing.
        QSaveFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(content) != content.size() ||
            !copy.commit())
            return std::nullopt;
    }
    // Copies of earlier versions of the same resource.
    for (const QString& stale :
         folder.entryList({stem + QStringLiteral("-*.") + info.suffix()}, QDir::Files)) {
        // Only the current name survives; a removal that fails is ignored.
        if (stale != name)
            folder.remove(stale);
    }
    return QUrl::fromLocalFile(path);
}
