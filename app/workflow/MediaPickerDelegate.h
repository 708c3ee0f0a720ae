#pragma once

#include "errors/AppError.h"
#include "workflow/MediaContent.h"

#include <QObject>
#include <QUrl>

// Where the media picker delivers its outcome. Both calls may come from the thread on which the
// platform handed over the picked item; an implementation moves its UI work to the main thread
// itself and returns at once.
class MediaPickerDelegate {
public:
    virtual ~MediaPickerDelegate() = default;

    // A local file, already copied into the app's own storage, picked for `destination`.
    virtual void didPickMedia(const QUrl& fileURL, MediaContent::Destination destination) = 0;
    // The pick did not yield a file.
    virtual void didFailPicking(const AppError& error) = 0;
};

#define MediaPickerDelegate_iid "com.pellora.MediaPickerDelegate"
Q_DECLARE_INTERFACE(MediaPickerDelegate, MediaPickerDelegate_iid)
