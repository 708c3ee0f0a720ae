/*
 * Works out once, at construction, whether a local file is an image or a movie, and keeps its
 * sniffed MIME type for later. Content decides first; the extension is used only when the content
 * names neither family. Both loaders run on the thread pool and call their completion exactly once
 * on the worker, with either a value or an error.
 */
#include "platform/ItemProvider.h"

#include "service/MediaKind.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Only the top-level family counts: "image/png" gives Image, "video/mp4" gives Movie, and an
// invalid type or anything else such as "application/octet-stream" gives nothing, so the caller
// can try the extension.
std::optional<ItemProvider::TypeIdentifier> kindOf(const QMimeType& type) {
    if (!type.isValid())
        return std::nullopt;
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/")))
        return ItemProvider::TypeIdentifier::Image;
    if (name.startsWith(QLatin1String("video/")))
        return ItemProvider::TypeIdentifier::Movie;
    return std::nullopt;
}

} // namespace

ItemProvider::ItemProvider(QUrl fileURL)
    : m_fileURL(std::move(fileURL)) {
    const QMimeDatabase types;
    const QString path = m_fileURL.toLocalFile();
    // Content is tried first, so a JPEG named .mp4 counts as an Image.
    m_contentType = types.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    m_type = kindOf(m_contentType);
    if (!m_type)
        m_type = kindOf(types.mimeTypeForFile(path, QMimeDatabase::MatchExtension));
}

bool ItemProvider::hasItemConformingTo(TypeIdentifier type) const {
    return m_type == type;
}

void ItemProvider::loadImage(ImageCompletion completion) const {
    const QString path = m_fileURL.toLocalFile();
    // Fire and forget, like the platform's loader: the completion owns everything it needs.
    (void)QtConcurrent::run([path, completion = std::move(completion)] {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull()) {
            completion(std::nullopt, ItemProviderError{reader.errorString()});
            return;
        }
        completion(std::move(image), std::nullopt);
    });
}

void ItemProvider::loadFileRepresentation(TypeIdentifier type, FileCompletion completion) const {
    const QUrl file = m_fileURL;
    // The kind is decided on the caller's thread and only the result is captured, so the worker
    // touches no member of this provider.
    const bool conforms = hasItemConformingTo(type);
    (void)QtConcurrent::run([file, conforms, completion = std::move(completion)] {
        if (!conforms) {
            completion(std::nullopt, ItemProviderError{QStringLiteral("No item of that type")});
            return;
        }
        // The file can disappear between picking and loading; a missing path or a directory fails
        // here.
        if (!QFileInfo(file.toLocalFile()).isFile()) {
            completion(std::nullopt, ItemProviderError{QStringLiteral("The file is gone")});
            return;
        }
        completion(file, std::nullopt);
    });
}

QString ItemProvider::movieExtension() const {
    const QString own = QFileInfo(m_fileURL.toLocalFile()).suffix();
    // isVideo looks at the text after the last dot of the address.
    if (!own.isEmpty() && isVideo(QUrl(QStringLiteral("file:x.") + own)))
        return own;
    // An extension that names no video format, such as "jpg" on an MP4, gives way to the content's
    // preferred suffix ("mp4"). When the type has no suffix, the file's own suffix is returned
    // anyway.
    const QString preferred = m_contentType.preferredSuffix();
    return preferred.isEmpty() ? own : preferred;
}
