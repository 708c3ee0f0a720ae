#pragma once

#include "workflow/MediaContent.h"
#include "workflow/AppServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class MediaPickerDelegate;

// Turns what the user picked (in the picker, or dropped onto a pick area) into a file of the
// app's own and hands it to the delegate: a photo is decoded upright and written as a JPEG of the
// highest quality, a video is copied with its extension. Every failure after the picker closes
// reaches the delegate as one didFailPicking. The item is loaded and written on a worker thread;
// the loading overlay is queued on the main thread before the load starts and the delegate is
// called on the main thread afterwards, so a quick failure can never leave the overlay behind.
class MediaPickerCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // An object that implements MediaPickerDelegate (the swap model).
    Q_PROPERTY(QObject* delegate READ delegateObject WRITE setDelegateObject NOTIFY delegateChanged
                   REQUIRED)
    Q_PROPERTY(MediaContent::Destination destination READ destination WRITE setDestination NOTIFY
                   destinationChanged REQUIRED)
    // The picker's set-up for the destination: one name filter, opened in the Pictures folder.
    Q_PROPERTY(QStringList nameFilters READ nameFilters NOTIFY destinationChanged)
    Q_PROPERTY(QUrl picturesFolder READ picturesFolder CONSTANT)
    // The clipboard holds a picture, or one file this destination takes.
    Q_PROPERTY(bool canPaste READ canPaste NOTIFY canPasteChanged)

public:
    // For QML, which sets both required properties at creation.
    explicit MediaPickerCoordinator(QObject* parent = nullptr);
    MediaPickerCoordinator(QObject* delegate, MediaContent::Destination destination,
                           AppServices services = {}, QObject* parent = nullptr);

    QObject* delegateObject() const { return m_delegate; }
    void setDelegateObject(QObject* delegate);
    MediaContent::Destination destination() const { return m_destination; }
    void setDestination(MediaContent::Destination destination);
    QStringList nameFilters() const;
    static QUrl picturesFolder();

    // The picker closed with these files (none: cancelled). Asks for the dismissal first.
    Q_INVOKABLE void didFinishPicking(const QList<QUrl>& results);
    // Whether a file dropped onto this destination's area would be taken.
    Q_INVOKABLE bool accepts(const QUrl& file) const;

    bool canPaste() const;
    // Picks what the clipboard holds, as if chosen in the picker: a copied file as it is, a
    // copied picture through a file of its own. Nothing when there is nothing to paste.
    Q_INVOKABLE void paste();

    // Where a picked photo is written: the target's and the source's must differ, or a source
    // picked after a target would replace the file the swap is about to use.
    static QString photoFileName(MediaContent::Destination destination);

signals:
    void delegateChanged();
    void destinationChanged();
    void canPasteChanged();
    // The host closes the picker's sheet.
    void dismissRequested();

private:
    QPointer<QObject> m_delegate;
    MediaContent::Destination m_destination = MediaContent::Destination::Source;
    AppServices m_services;
};
