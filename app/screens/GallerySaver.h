#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

class DialogManager;
class EventManager;
class PhotoLibrary;

// Saves a finished swap into the photo library and tells the user how it went: a success box
// ("savedToFolder" with "Image" or "Video" and the folder it went to, its second button showing
// the folder), or an error box of unknown("failedSaveToGallery" with "image" or "video") after an
// "ERROR" usage event. Pictures are read and decoded first, so
// a broken picture fails at once; videos go as files. Anything else is ignored. Each save stands
// alone: the answer is posted even when the screen that asked is gone by then.
class GallerySaver : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    // Over the shared photo library, dialog queue and usage events.
    explicit GallerySaver(QObject* parent = nullptr);
    GallerySaver(PhotoLibrary& library, DialogManager& dialogs, EventManager& events,
                 QObject* parent = nullptr);

    // The save button: reports "Save result", then saves `result`.
    Q_INVOKABLE void save(const QUrl& result);

    enum class MediaType { Image, Video };

    // Opens the folder of a saved file in the desktop's file manager; says so in an error box
    // when the desktop refuses.
    static void showInFolder(const QString& savedPath);
    // The folder as the user reads it: under the home folder it starts with "~".
    static QString displayFolder(const QString& savedPath);
    // An error box: the desktop would not open `path` (a file or a folder).
    static void reportDesktopRefused(const QString& path);

private:
    // The photo library's answer for one save (absent error: saved), on the main thread.
    static void report(DialogManager& dialogs, EventManager& events, MediaType type,
                       const std::optional<QString>& error, const QString& savedPath);

    PhotoLibrary* m_library;
    DialogManager* m_dialogs;
    EventManager* m_events;
};
