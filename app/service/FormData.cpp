/*
 * Builds a multipart/form-data body in the data buffer under one random boundary. addFields writes
 * one part per field and then the closing delimiter. addFile checks the file's size and type, then
 * writes a single file part with its own closing delimiter, reading the file straight into the
 * body.
 */
#include "service/FormData.h"

#include "service/MediaKind.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstring>

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

} // namespace

FormData::FormData()
    : boundary(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

// Fields are written in the map's key order, each value converted to a string.
FormData& FormData::addFields(const QVariantMap& fields) {
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        data += "--" + boundary.toUtf8() + crlf;
        data += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"" + crlf + crlf;
        data += it.value().toString().toUtf8() + crlf;
    }
    data += "--" + boundary.toUtf8() + "--" + crlf;
    return *this;
}

std::expected<void, AppError> FormData::addFile(const QUrl& fileURL, qint64 maxSize) {
    const auto unreadable = [&] {
        return std::unexpected(
            AppError::unknown(QStringLiteral("Failed to obtain content data from ") +
                              fileURL.toString(QUrl::FullyEncoded)));
    };

    // The size is checked on the open file before anything is read, so an oversized pick is
    // refused without loading it.
    QFile file(fileURL.toLocalFile());
    if (!fileURL.isLocalFile() || !file.open(QIODevice::ReadOnly))
        return unreadable();
    const qint64 size = file.size();
    // The size comes from the open file, so nothing is read before the limit check.
    if (size > maxSize)
        return std::unexpected(AppError::sizeLimitExceeded(int(maxSize / 1048576)));

    const QString partName = isImage(fileURL) ? QStringLiteral("image") : QStringLiteral("video");
    const QString fileName = QFileInfo(fileURL.path()).fileName();
    const QString extension = QFileInfo(fileName).suffix();
    const QString lowered = extension.toLower();
    // The image table is checked first, and the video table only when the image table has no
    // entry.
    const QString mimeType = imageMimeTypes().value(lowered, videoMimeTypes().value(lowered));
    if (mimeType.isEmpty()) {
        // An unreadable file reports as unreadable even when its type is unknown too.
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        qint64 got = 0;
        // The whole file is read and discarded, only to tell a read error apart from an unknown
        // type.
        while ((got = file.read(chunk.data(), chunk.size())) > 0) {
        }
        if (got < 0)
            return unreadable();
        return std::unexpected(AppError::notSupportedType(extension));
    }

    const QByteArray header = "--" + boundary.toUtf8() + crlf +
                              "Content-Disposition: form-data; name=\"" + partName.toUtf8() +
                              "\"; filename=\"" + fileName.toUtf8() + "\"" + crlf +
                              "Content-Type: " + mimeType.toUtf8() + crlf + crlf;
    const QByteArray trailer = crlf + "--" + boundary.toUtf8() + "--" + crlf;

    // The file is read straight into its place in the body: one read, no further copy.
    const qsizetype start = data.size();
    // The body grows by the exact total size, so the file is read into its final place.
    data.resize(start + header.size() + size + trailer.size());
    char* out = data.data() + start;
    std::memcpy(out, header.constData(), header.size());
    // On a short read the body is cut back to where it was before this call, leaving no partial
    // part behind.
    if (file.read(out + header.size(), size) != size) {
        data.truncate(start);
        return unreadable();
    }
    std::memcpy(out + header.size() + size, trailer.constData(), trailer.size());
    return {};
}
