#pragma once

#include <QImage>
#include <QMimeType>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Why an item provider could not hand over what was asked of it. Its textual form is what the
// picker's diagnostics carry: a reason, never the file's path.
struct ItemProviderError {
    QString reason;

    QString description() const { return QStringLiteral("ItemProviderError(\"%1\")").arg(reason); }
};

// One picked item, as a phone's photo picker hands it over: it says which kinds of item it can
// deliver and loads them asynchronously. Here the item is a local file chosen in the picker.
// What it is comes from its content (a JPEG named .mp4 is an image); only content that is
// neither a picture nor a video falls back to what its name declares, so a damaged photo still
// counts as an image and fails to load as one.
class ItemProvider {
public:
    enum class TypeIdentifier { Image, Movie };

    // Sniffs the file's first bytes; cheap enough for the main thread.
    explicit ItemProvider(QUrl fileURL);

    const QUrl& fileURL() const { return m_fileURL; }
    bool hasItemConformingTo(TypeIdentifier type) const;

    using ImageCompletion =
        std::function<void(std::optional<QImage> image, std::optional<ItemProviderError> error)>;
    using FileCompletion =
        std::function<void(std::optional<QUrl> file, std::optional<ItemProviderError> error)>;

    // Decodes the picture with its EXIF orientation applied. `completion` runs on a worker
    // thread, once.
    void loadImage(ImageCompletion completion) const;
    // The movie as a file the caller reads inside `completion` (a worker thread, once); with the
    // file an extension that names its format.
    void loadFileRepresentation(TypeIdentifier type, FileCompletion completion) const;

    // The extension a copy of the movie should carry: the file's own when it names a video
    // format, otherwise the one its content calls for ("mp4" for an MP4 named .jpg).
    QString movieExtension() const;

private:
    QUrl m_fileURL;
    std::optional<TypeIdentifier> m_type;
    QMimeType m_contentType;
};
