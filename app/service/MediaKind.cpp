/*
 * Classifies media in two ways. By address, the extension is looked up in the fixed image and
 * video tables. By content, the leading bytes are checked for PNG, or the top-level box structure
 * of an MP4 family container is walked.
 */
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

// For an address ending in "Cat.JPG", the text after the last dot is "JPG", lower-cased to "jpg".
// The whole encoded address is scanned, not only the file name.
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

bool isPNGFile(const QByteArray& data) {
    static const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    // The first chunk of every PNG is IHDR with 13 bytes of data.
    static const QByteArray header = QByteArray::fromHex("0000000d49484452");
    // mid returns fewer bytes when the data is short, so a body ending right after the signature
    // fails the comparison instead of reading past the end.
    return data.startsWith(signature) && data.mid(signature.size(), header.size()) == header;
}

bool isMP4Container(const QByteArray& data) {
    // Reads `bytes` bytes starting at `at` as one unsigned big-endian number; callers first check
    // that enough bytes remain.
    const auto bigEndian = [&data](qsizetype at, int bytes) {
        quint64 value = 0;
        for (int index = 0; index < bytes; ++index)
            value = (value << 8) | quint8(data[at + index]);
        return value;
    };
    const quint64 total = quint64(data.size());
    quint64 at = 0;
    bool sawMovie = false;
    // Each pass reads one box header, a four-byte size and a four-byte type. Example: a 32-byte
    // body holds a 24-byte "ftyp" box, then a "moov" box of size 0. The second box takes the
    // remaining 8 bytes, at reaches 32, and the result is true.
    while (at < total) {
        if (total - at < 8)
            return false;
        quint64 size = bigEndian(qsizetype(at), 4);
        const QByteArray type = data.mid(qsizetype(at + 4), 4);
        quint64 headerSize = 8;
        if (size == 1) { // a 64-bit size follows the type
            if (total - at < 16)
                return false;
            size = bigEndian(qsizetype(at + 8), 8);
            headerSize = 16;
        } else if (size == 0) { // the last box runs to the end of the file
            size = total - at;
        }
        for (const char letter : type) {
            if (letter < 0x20 || letter > 0x7e)
                return false;
        }
        // A size smaller than its own header would stall or rewind the walk, and one past the end
        // would overrun the body, so both reject.
        if (size < headerSize || size > total - at)
            return false;
        if (at == 0 && type != "ftyp")
            return false;
        sawMovie = sawMovie || type == "moov";
        at += size;
    }
    // Reaching total exactly means the boxes tile the data with nothing left over. An empty body
    // never enters the loop and fails on sawMovie.
    return at == total && sawMovie;
}
