#include "service/MediaKind.h"

const QMap<QString, QString>& imageMimeTypes() {
    static const QMap<QString, QString> table{
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
    };
    return table;
}

const QMap<QString, QString>& videoMimeTypes() {
    static const QMap<QString, QString> table{
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("m4p"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/x-m4v")},
        {QStringLiteral("mpg"), QStringLiteral("video/mpeg")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("heif"), QStringLiteral("image/heif")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
    };
    return table;
}

namespace {

QString addressExtension(const QUrl& url) {
    const QString text = url.toString(QUrl::FullyEncoded);
    return text.mid(text.lastIndexOf(u'.') + 1).toLower();
}

} // namespace

bool isImage(const QUrl& url) {
    return imageMimeTypes().contains(addressExtension(url));
}

bool isVideo(const QUrl& url) {
    return videoMimeTypes().contains(addressExtension(url));
}
