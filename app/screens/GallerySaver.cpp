/*
 * Saves a finished result into the photo library and turns the library's answer into a dialog.
 * save reads and decodes images first, so a broken picture is reported through the same answer
 * path without reaching the library. Videos go to the library by path, and any other URL does
 * nothing. Each answer callback captures only the dialog queue and usage events, not the saver,
 * and it posts report onto the dialog queue's thread. That is why an answer still lands after the
 * saver is destroyed. report shows either a success box whose action opens the folder, or a
 * generic error box after an error usage event.
 */
#include "screens/GallerySaver.h"

#include "errors/DialogManager.h"
#include "events/EventManager.h"
#include "platform/PhotoLibrary.h"
#include "service/MediaKind.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMetaObject>

namespace {

// "image" or "video" in the user's language, lower-cased.
QString typeWord(GallerySaver::MediaType type) {
    const QString word = type == GallerySaver::MediaType::Image ? qtTrId("image") : qtTrId("video");
    return QLocale().toLower(word);
}

// Upper-cases the first character after start or white space and leaves the rest as they are, e.g.
// "video clip" gives "Video Clip".
QString capitaliseWords(const QString& text) {
    QString result = text;
    bool atWordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        }
    }
    return result;
}

} // namespace

GallerySaver::GallerySaver(QObject* parent)
    : GallerySaver(PhotoLibrary::shared(), DialogManager::shared(), EventManager::shared(),
                   parent) {}

GallerySaver::GallerySaver(PhotoLibrary& library, DialogManager& dialogs, EventManager& events,
                           QObject* parent)
    : QObject(parent)
    , m_library(&library)
    , m_dialogs(&dialogs)
    , m_events(&events) {}

void GallerySaver::save(const QUrl& result) {
    m_events->track(UsageEvent::buttonTapped(QStringLiteral("Save result")));

    // The answer may come after this saver is gone, and on another thread.
    auto answer = [dialogs = m_dialogs, events = m_events](MediaType type) {
        // Each call makes a fresh callback bound to one media type, so the box names the right
        // word whichever library method answers.
        return [dialogs, events, type](const std::optional<QString>& error, const QString& path) {
            // Queued on the dialog queue's (main) thread, after the current update.
            QMetaObject::invokeMethod(
                dialogs,
                [dialogs, events, type, error, path] { report(*dialogs, *events, type, error, path); },
                Qt::QueuedConnection);
        };
    };

    const QString path = result.toLocalFile();
    if (isImage(result)) {
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // A missing, empty or undecodable file fails here, and its error goes through the same
        // queued report with an empty saved path.
        if (bytes.isEmpty() || QImage::fromData(bytes).isNull()) {
            answer(MediaType::Image)(QStringLiteral("cannot read or decode %1").arg(path), {});
            return;
        }
        // The library gets the lower-cased extension, e.g. "shot.PNG" gives "png".
        m_library->saveImage(bytes, QFileInfo(path).suffix().toLower(),
                             answer(MediaType::Image));
    } else if (isVideo(result)) {
        m_library->saveVideo(path, answer(MediaType::Video));
    }
}

QString GallerySaver::displayFolder(const QString& savedPath) {
    const QString folder = QFileInfo(savedPath).absolutePath();
    const QString home = QDir::homePath();
    // The check uses home plus "/", so with home "/home/user", "/home/user/Pictures" becomes
    // "~/Pictures" while "/home/user2/x" and home itself stay whole.
    if (folder.startsWith(home + u'/'))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

void GallerySaver::reportDesktopRefused(const QString& path) {
    const QString home = QDir::homePath();
    const QString shown =
        path.startsWith(home + u'/') ? QStringLiteral("~") + path.mid(home.size()) : path;
    DialogManager::shared().append(
        Dialog::error(AppError::custom(QStringLiteral("the desktop refused to open a file")),
                      qtTrId("desktopRefused").arg(shown)));
}

void GallerySaver::showInFolder(const QString& savedPath) {
    const QString folder = QFileInfo(savedPath).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        reportDesktopRefused(folder);
}

void GallerySaver::report(DialogManager& dialogs, EventManager& events, MediaType type,
                          const std::optional<QString>& error, const QString& savedPath) {
    const QString word = typeWord(type);
    if (!error) {
        dialogs.append(Dialog::success(
            qtTrId("savedToFolder").arg(capitaliseWords(word), displayFolder(savedPath)),
            qtTrId("showInFolder"), [savedPath] { showInFolder(savedPath); }));
        return;
    }
    // The library's own words are not shown or logged; the box shows the generic text.
    const AppError appError = AppError::unknown(qtTrId("failedSaveToGallery").arg(word));
    events.track(UsageEvent::forError(appError));
    dialogs.append(Dialog::error(appError));
}
