/*
 * Turns a picked, pasted or dropped file into the app's own file and hands it to the delegate.
 * didFinishPicking copies the delegate, destination and services into a PickContext before asking
 * for dismissal. It then routes the first file to loadPhoto or loadVideo, whose completions run on
 * worker threads and reach the delegate only through PickContext::deliver, queued on the main
 * thread. paste goes through the same path, first writing a copied picture to a temporary PNG. The
 * dialog's filters and accepts use the same MIME tables, with videos allowed only for the target.
 */
#include "screens/home/MediaPickerCoordinator.h"

#include "errors/AppError.h"
#include "events/EventManager.h"
#include "events/UsageEvent.h"
#include "navigation/InteractionManager.h"
#include "platform/ItemProvider.h"
#include "service/MediaKind.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"
#include "workflow/MediaPickerDelegate.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>

using Destination = MediaContent::Destination;

namespace {

// What a completion on a worker thread needs once the picker (and this coordinator with it) is
// gone: the sheet closes as soon as the pick starts.
struct PickContext {
    // Guarded pointer: becomes null if the delegate is deleted while a load is still running.
    QPointer<QObject> delegate;
    Destination destination;
    AppServices services;

    // Runs on the main thread; the delegate is looked at only there.
    void deliver(std::function<void(MediaPickerDelegate&)> call) const {
        // Queued onto the application object, so the call runs on the main thread's event loop
        // whatever thread the completion came from.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [delegate = delegate, call = std::move(call)] {
                // The cast gives null once the delegate is gone, and the result is then dropped
                // without a call.
                if (auto* target = qobject_cast<MediaPickerDelegate*>(delegate.data()))
                    call(*target);
            },
            Qt::QueuedConnection);
    }
    void picked(const QUrl& file) const {
        deliver([file, destination = destination](MediaPickerDelegate& target) {
            target.didPickMedia(file, destination);
        });
    }
    // Plain text becomes an unknown-kind error.
    void failed(const QString& text) const { failed(AppError::unknown(text)); }
    void failed(const AppError& error) const {
        deliver([error](MediaPickerDelegate& target) { target.didFailPicking(error); });
    }
};

// What the dialog offers comes from the tables the upload goes by, so it never offers a file
// that is refused afterwards. A photo is re-encoded as a JPEG, so any picture type of those
// tables that this machine can decode will do; a video is sent as it is, so only the video
// types.
QStringList pictureSuffixes() {
    // Picture suffixes are all keys of the image table, plus entries in the video table whose MIME
    // type is image/ and whose suffix QImageReader lists as a decodable format.
    const QList<QByteArray> decodable = QImageReader::supportedImageFormats();
    QStringList suffixes = imageMimeTypes().keys();
    for (auto it = videoMimeTypes().cbegin(); it != videoMimeTypes().cend(); ++it) {
        if (it.value().startsWith(u"image/") && decodable.contains(it.key().toLatin1()))
            suffixes << it.key();
    }
    return suffixes;
}

// Only the video-table entries whose MIME type starts with video/.
QStringList videoSuffixes() {
    QStringList suffixes;
    for (auto it = videoMimeTypes().cbegin(); it != videoMimeTypes().cend(); ++it) {
        if (it.value().startsWith(u"video/"))
            suffixes << it.key();
    }
    return suffixes;
}

// Copies `from` into the target folder under `fileName` in pieces (a video may be large), through
// a save file so that a failed copy leaves the earlier target as it was.
std::expected<QUrl, AppError> copyTarget(const FSManager& files, const QString& from,
                                         const QString& fileName) {
    const auto failure = [](const QString& text) {
        return std::unexpected(AppError::unknown(QStringLiteral("FS save error: ") + text));
    };
    const auto documents = files.documentsDirectory();
    if (!documents)
        return failure(QStringLiteral("Failed to obtain target directory"));
    // The copy goes into a "target" folder under the documents directory; mkpath also succeeds
    // when the folder already exists.
    const QString folder = QDir(documents->toLocalFile()).filePath(QStringLiteral("target"));
    if (!QDir().mkpath(folder))
        return failure(QStringLiteral("cannot create ") + folder);
    QFile input(from);
    if (!input.open(QIODevice::ReadOnly))
        return failure(input.errorString());
    QSaveFile output(QDir(folder).filePath(fileName));
    if (!output.open(QIODevice::WriteOnly))
        return failure(output.errorString());
    QByteArray chunk;
    // Reads in 1 MiB pieces. An empty read ends the loop both at end of file and on error, so the
    // error check after the loop tells the two apart.
    while (!(chunk = input.read(1 << 20)).isEmpty()) {
        if (output.write(chunk) != chunk.size())
            return failure(output.errorString());
    }
    if (input.error() != QFileDevice::NoError)
        return failure(input.errorString());
    // Returning before commit discards the save file, so the existing target file stays untouched
    // on any failure above.
    if (!output.commit())
        return failure(output.errorString());
    return QUrl::fromLocalFile(output.fileName());
}

// Each suffix gives a lower-case and an upper-case glob, e.g. "jpg" becomes "*.jpg *.JPG".
QString patterns(const QStringList& suffixes) {
    QStringList globs;
    for (const QString& suffix : suffixes)
        globs << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    return globs.join(u' ');
}

void loadPhoto(const ItemProvider& provider, const PickContext& context);
void loadVideo(const ItemProvider& provider, const PickContext& context);

} // namespace

namespace {

// A clipboard exists only under a QGuiApplication; under a bare QCoreApplication every clipboard
// feature reports nothing to paste.
QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                         : nullptr;
}

// The one file the clipboard names, if it names exactly one.
QUrl copiedFile(const QMimeData* data) {
    // Several URLs, or none, count as no file.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    return data->urls().first();
}

} // namespace

// Starts with no delegate and the Source destination; QML then sets both required properties.
MediaPickerCoordinator::MediaPickerCoordinator(QObject* parent)
    : MediaPickerCoordinator(nullptr, Destination::Source, {}, parent) {}

MediaPickerCoordinator::MediaPickerCoordinator(QObject* delegate, Destination destination,
                                               AppServices services, QObject* parent)
    : QObject(parent)
    , m_destination(destination)
    , m_services(services) {
    setDelegateObject(delegate);
    // The answer of canPaste depends on the clipboard and, through accepts, on the destination, so
    // both changes re-announce it.
    if (QClipboard* board = clipboard())
        connect(board, &QClipboard::dataChanged, this, &MediaPickerCoordinator::canPasteChanged);
    connect(this, &MediaPickerCoordinator::destinationChanged, this,
            &MediaPickerCoordinator::canPasteChanged);
}

// A single copied file decides on its own through accepts, even when the clipboard also holds
// image data; only without such a file does image data count.
bool MediaPickerCoordinator::canPaste() const {
    const QClipboard* board = clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data)
        return false;
    const QUrl file = copiedFile(data);
    if (!file.isEmpty())
        return accepts(file);
    return data->hasImage();
}

void MediaPickerCoordinator::paste() {
    if (!canPaste())
        return;
    // The clipboard is non-null here, because canPaste returned true.
    const QMimeData* data = clipboard()->mimeData();
    const QUrl file = copiedFile(data);
    if (!file.isEmpty()) {
        didFinishPicking({file});
        return;
    }
    // A copied picture has no file: it is written as a PNG of its own first (lossless; the
    // pick makes the JPEG the upload takes).
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // The name carries the process id and is reused, so each paste in this process overwrites the
    // previous pasted PNG.
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("pellora-pasted-%1.png")
                                           .arg(QCoreApplication::applicationPid()));
    if (image.isNull() || !image.save(path, "PNG")) {
        // This failure is reported without a dismissal request, since no picker was involved.
        const PickContext context{m_delegate, m_destination, m_services};
        context.failed(QStringLiteral("Failed to load image: the pasted picture cannot be read"));
        return;
    }
    didFinishPicking({QUrl::fromLocalFile(path)});
}

void MediaPickerCoordinator::setDelegateObject(QObject* delegate) {
    // A non-null object that does not implement MediaPickerDelegate is refused with a warning and
    // treated as null.
    if (delegate && !qobject_cast<MediaPickerDelegate*>(delegate)) {
        qWarning("MediaPickerCoordinator: %s is no media picker delegate",
                 delegate->metaObject()->className());
        delegate = nullptr;
    }
    if (m_delegate == delegate)
        return;
    m_delegate = delegate;
    emit delegateChanged();
}

void MediaPickerCoordinator::setDestination(Destination destination) {
    if (m_destination == destination)
        return;
    m_destination = destination;
    emit destinationChanged();
}

QStringList MediaPickerCoordinator::nameFilters() const {
    // The source offers pictures only; the target offers pictures and videos in one filter.
    if (m_destination == Destination::Source)
        return {qtTrId("pickerPhotoFilter") +
                QStringLiteral(" (%1)").arg(patterns(pictureSuffixes()))};
    return {qtTrId("pickerMediaFilter") +
            QStringLiteral(" (%1)").arg(patterns(pictureSuffixes() + videoSuffixes()))};
}

QUrl MediaPickerCoordinator::picturesFolder() {
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

QString MediaPickerCoordinator::photoFileName(Destination destination) {
    return destination == Destination::Target ? QStringLiteral("swap_target.jpg")
                                              : QStringLiteral("swap_source.jpg");
}

bool MediaPickerCoordinator::accepts(const QUrl& file) const {
    // Remote URLs are never taken; local files are judged by the item provider's type, and movies
    // only for the target.
    if (!file.isLocalFile())
        return false;
    const ItemProvider provider(file);
    return provider.hasItemConformingTo(ItemProvider::TypeIdentifier::Image) ||
           (m_destination == Destination::Target &&
            provider.hasItemConformingTo(ItemProvider::TypeIdentifier::Movie));
}

void MediaPickerCoordinator::didFinishPicking(const QList<QUrl>& results) {
    // Taken before the dismissal: closing the sheet may delete this coordinator.
    const PickContext context{m_delegate, m_destination, m_services};
    emit dismissRequested();
    if (results.isEmpty())
        return;
    // Only the first picked file is used; the rest are ignored.
    const ItemProvider provider(results.first());
    // The image check comes first; a file that is neither image nor movie is dropped after
    // dismissal with no delegate call.
    if (provider.hasItemConformingTo(ItemProvider::TypeIdentifier::Image))
        loadPhoto(provider, context);
    else if (provider.hasItemConformingTo(ItemProvider::TypeIdentifier::Movie)) {
        // The source takes photos only: a video that passed its filter under a picture's name
        // is tried as one and fails like any other unreadable photo.
        if (context.destination == Destination::Source)
            loadPhoto(provider, context);
        else
            loadVideo(provider, context);
    }
}

namespace {

// The key is copied into the lambda and translated when the lambda runs on the main thread, where
// the overlay is appended.
void showOverlay(const char* messageKey) {
    const QByteArray key(messageKey);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [key] { InteractionManager::shared().append(Preloader({qtTrId(key.constData())}, false)); },
        Qt::QueuedConnection);
}

void loadPhoto(const ItemProvider& provider, const PickContext& context) {
    // The overlay is queued before the load starts, so it is already shown before any completion
    // is delivered.
    showOverlay(context.destination == Destination::Target ? "uploadingTargetImg"
                                                           : "uploadingSource");
    provider.loadImage(
        [context](std::optional<QImage> image, std::optional<ItemProviderError> error) {
            // Counted before any check, so failed loads are counted too.
            context.services.eventManager().track(context.destination == Destination::Source
                                                      ? UsageEvent::sourceImageSelected()
                                                      : UsageEvent::targetImageSelected());
            if (error) {
                context.failed(QStringLiteral("Failed to load image ") + error->description());
                return;
            }
            if (!image || image->isNull()) {
                context.failed(QStringLiteral("Failed to cast result to UIImage"));
                return;
            }
            // Re-encodes into memory as a JPEG at quality 100; an empty result counts as a failed
            // write.
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(100);
            if (!writer.write(*image) || data.isEmpty()) {
                context.failed(QStringLiteral("Failed to get image data"));
                return;
            }
            // Uses the destination's own file name, so a source save never overwrites the target's
            // photo.
            const auto saved = context.services.fsManager().saveTarget(
                data, MediaPickerCoordinator::photoFileName(context.destination));
            if (!saved) {
                context.failed(QStringLiteral("Failed to save target image ") +
                               saved.error().description());
                return;
            }
            context.picked(*saved);
        });
}

void loadVideo(const ItemProvider& provider, const PickContext& context) {
    showOverlay("uploadingTargetVid");
    // The extension is read on this thread before loading and captured, and the copy is named
    // swap_target with that extension.
    const QString extension = provider.movieExtension();
    provider.loadFileRepresentation(
        ItemProvider::TypeIdentifier::Movie,
        [context, extension](std::optional<QUrl> file, std::optional<ItemProviderError> error) {
            context.services.eventManager().track(UsageEvent::targetVideoSelected());
            if (error) {
                context.failed(QStringLiteral("Failed to load url ") + error->description());
                return;
            }
            if (!file) {
                context.failed(QStringLiteral("Failed to load video: URL is nil"));
                return;
            }
            // The size first: a file too large to upload is never read.
            if (QFileInfo(file->toLocalFile()).size() > SwapAPI::uploadLimit) {
                context.failed(AppError::sizeLimitExceeded(int(SwapAPI::uploadLimit / 1048576)));
                return;
            }
            if (!QFileInfo(file->toLocalFile()).isReadable()) {
                context.failed(QStringLiteral("Failed to load video data"));
                return;
            }
            // Copied rather than moved, so the provider's file is left in place.
            const auto saved = copyTarget(context.services.fsManager(), file->toLocalFile(),
                                          QStringLiteral("swap_target.") + extension);
            if (!saved) {
                context.failed(QStringLiteral("Failed save the video to tmp folder: ") +
                               saved.error().description());
                return;
            }
            context.picked(*saved);
        });
}

} // namespace
