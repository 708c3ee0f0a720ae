#include "service/FormData.h"

#include "service/MediaKind.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

} // namespace

FormData::FormData()
    : boundary(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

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
    if (file.size() > maxSize)
        return std::unexpected(AppError::sizeLimitExceeded(int(maxSize / 1048576)));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError || content.size() != file.size())
        return unreadable();

    const QString partName = isImage(fileURL) ? QStringLiteral("image") : QStringLiteral("video");
    const QString fileName = QFileInfo(fileURL.path()).fileName();
    const QString extension = QFileInfo(fileName).suffix();
    const QString lowered = extension.toLower();
    const QString mimeType = imageMimeTypes().value(lowered, videoMimeTypes().value(lowered));
    if (mimeType.isEmpty())
        return std::unexpected(AppError::notSupportedType(extension));

    data += "--" + boundary.toUtf8() + crlf;
    data += "Content-Disposition: form-data; name=\"" + partName.toUtf8() + "\"; filename=\"" +
            fileName.toUtf8() + "\"" + crlf;
    data += "Content-Type: " + mimeType.toUtf8() + crlf + crlf;
    data += content + crlf;
    data += "--" + boundary.toUtf8() + "--" + crlf;
    return {};
}
