#include "screens/home/MediaPickerCoordinator.h"

#include "errors/AppError.h"
#include "events/EventManager.h"
#include "events/UsageEvent.h"
#include "navigation/InteractionManager.h"
#include "platform/ItemProvider.h"
#include "storage/FSManager.h"
#include "workflow/MediaPickerDelegate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QStandardPaths>

using Destination = MediaContent::Destination;

namespace {

// What a completion on a worker thread needs once the picker (and this coordinator with it) is
// gone: the sheet closes as soon as the pick starts.
struct PickContext {
    QPointer<QObject> delegate;
    Destination destination;
    WorkflowServices services;

    // Runs on the main thread; the delegate is looked at only there.
    void deliver(std::function<void(MediaPickerDelegate&)> call) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [delegate = delegate, call = std::move(call)] {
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
    void failed(const QString& text) const {
        deliver([error = AppError::unknown(text)](MediaPickerDelegate& target) {
            target.didFailPicking(error);
        });
    }
};

const QStringList pictureSuffixes{"jpg", "jpeg", "png", "heic", "heif",
                                  "gif", "webp", "bmp", "tif",  "tiff"};
const QStringList videoSuffixes{"mp4", "mov", "m4v", "m4p", "avi", "webm", "mpg", "mpeg"};

QString patterns(const QStringList& suffixes) {
    QStringList globs;
    for (const QString& suffix : suffixes)
        globs << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    return globs.join(u' ');
}

void loadPhoto(const ItemProvider& provider, const PickContext& context);
void loadVideo(const ItemProvider& provider, const PickContext& context);

} // namespace

MediaPickerCoordinator::MediaPickerCoordinator(QObject* parent)
    : QObject(parent) {}

MediaPickerCoordinator::MediaPickerCoordinator(QObject* delegate, Destination destination,
                                               WorkflowServices services, QObject* parent)
    : QObject(parent)
    , m_destination(destination)
    , m_services(services) {
    setDelegateObject(delegate);
}

void MediaPickerCoordinator::setDelegateObject(QObject* delegate) {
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
    if (m_destination == Destination::source)
        return {qtTrId("pickerPhotoFilter") +
                QStringLiteral(" (%1)").arg(patterns(pictureSuffixes))};
    return {qtTrId("pickerMediaFilter") +
            QStringLiteral(" (%1)").arg(patterns(pictureSuffixes + videoSuffixes))};
}

QUrl MediaPickerCoordinator::picturesFolder() {
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

QString MediaPickerCoordinator::photoFileName(Destination destination) {
    return destination == Destination::target ? QStringLiteral("swap_target.jpg")
                                              : QStringLiteral("swap_source.jpg");
}

bool MediaPickerCoordinator::accepts(const QUrl& file) const {
    if (!file.isLocalFile())
        return false;
    const ItemProvider provider(file);
    return provider.hasItemConformingTo(ItemProvider::TypeIdentifier::image) ||
           (m_destination == Destination::target &&
            provider.hasItemConformingTo(ItemProvider::TypeIdentifier::movie));
}

void MediaPickerCoordinator::didFinishPicking(const QList<QUrl>& results) {
    // Taken before the dismissal: closing the sheet may delete this coordinator.
    const PickContext context{m_delegate, m_destination, m_services};
    emit dismissRequested();
    if (results.isEmpty())
        return;
    const ItemProvider provider(results.first());
    if (provider.hasItemConformingTo(ItemProvider::TypeIdentifier::image))
        loadPhoto(provider, context);
    else if (provider.hasItemConformingTo(ItemProvider::TypeIdentifier::movie)) {
        // The source takes photos only: a video that passed its filter under a picture's name
        // is tried as one and fails like any other unreadable photo.
        if (context.destination == Destination::source)
            loadPhoto(provider, context);
        else
            loadVideo(provider, context);
    }
}

namespace {

void showOverlay(const char* messageKey) {
    const QByteArray key(messageKey);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [key] { InteractionManager::shared().append(Preloader({qtTrId(key.constData())}, false)); },
        Qt::QueuedConnection);
}

void loadPhoto(const ItemProvider& provider, const PickContext& context) {
    showOverlay(context.destination == Destination::target ? "uploadingTargetImg"
                                                           : "uploadingSource");
    provider.loadImage(
        [context](std::optional<QImage> image, std::optional<ItemProviderError> error) {
            // Counted before any check, so failed loads are counted too.
            context.services.eventManager().track(context.destination == Destination::source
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
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(100);
            if (!writer.write(*image) || data.isEmpty()) {
                context.failed(QStringLiteral("Failed to get image data"));
                return;
            }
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
    const QString extension = provider.movieExtension();
    provider.loadFileRepresentation(
        ItemProvider::TypeIdentifier::movie,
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
            QFile input(file->toLocalFile());
            if (!input.open(QIODevice::ReadOnly)) {
                context.failed(QStringLiteral("Failed to load video data"));
                return;
            }
            const QByteArray data = input.readAll();
            if (input.error() != QFileDevice::NoError) {
                context.failed(QStringLiteral("Failed to load video data"));
                return;
            }
            const auto saved = context.services.fsManager().saveTarget(
                data, QStringLiteral("swap_target.") + extension);
            if (!saved) {
                context.failed(QStringLiteral("Failed save the video to tmp folder: ") +
                               saved.error().description());
                return;
            }
            context.picked(*saved);
        });
}

} // namespace
