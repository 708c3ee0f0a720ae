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
// ("savedToGallery" with "Image" or "Video"), or an error box of unknown("failedSaveToGallery"
// with "image" or "video") after an "ERROR" usage event. Pictures are read and decoded first, so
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

    enum class MediaType { image, video };

private:
    // The photo library's answer for one save (absent error: saved), on the main thread.
    static void report(DialogManager& dialogs, EventManager& events, MediaType type,
                       const std::optional<QString>& error);

    PhotoLibrary* m_library;
    DialogManager* m_dialogs;
    EventManager* m_events;
};
