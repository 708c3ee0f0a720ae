/*
 * Backs a QML share sheet. Activity URLs may change freely until present() turns them, once, into
 * ShareItems. After that, the index-based actions copy, open or reveal those items. Images are
 * decoded when the sheet is presented, so an unreadable picture drops out of the list. Indices
 * therefore refer to the filtered items, not to the activity items.
 */
#include "platform/ShareSheet.h"

#include "service/MediaKind.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

ShareSheet::ShareSheet(QObject* parent)
    : QObject(parent) {}

// Order follows the input, minus skipped entries. For [photo.png, empty, clip.mp4] with a
// decodable photo, the result is the picture, then the video file.
QList<ShareItem> ShareSheet::makeItems(const QList<std::optional<QUrl>>& activityItems) {
    QList<ShareItem> items;
    for (const auto& url : activityItems) {
        if (!url || url->isEmpty())
            continue;
        if (!isImage(*url)) {
            items.append({*url, std::nullopt});
            continue;
        }
        QFile file(url->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // fromData judges the format from the bytes, so a file whose name says image but whose
        // content does not decode is skipped.
        const QImage image = QImage::fromData(file.readAll());
        if (image.isNull())
            continue;
        items.append({*url, image});
    }
    return items;
}

void ShareSheet::setActivityItems(const QList<QUrl>& items) {
    // Reassigning an equal list emits no change.
    if (items == m_activityItems)
        return;
    m_activityItems = items;
    emit activityItemsChanged();
}

QVariantList ShareSheet::itemsForView() const {
    QVariantList list;
    for (const ShareItem& item : m_items) {
        list.append(QVariantMap{
            {QStringLiteral("url"), item.url},
            {QStringLiteral("fileName"), item.url.fileName()},
            {QStringLiteral("isImage"), item.image.has_value()},
        });
    }
    return list;
}

void ShareSheet::present() {
    if (m_isPresented)
        return;
    QList<std::optional<QUrl>> urls;
    for (const QUrl& url : m_activityItems)
        urls.append(url.isEmpty() ? std::nullopt : std::optional(url));
    m_items = makeItems(urls);
    // From here on, present() returns at once, so the items stay as built.
    m_isPresented = true;
    emit itemsChanged();
}

bool ShareSheet::copyToClipboard(int index) const {
    if (index < 0 || index >= m_items.size())
        return false;
    const ShareItem& item = m_items.at(index);
    // setMimeData hands ownership of this object to the clipboard.
    auto* data = new QMimeData;
    if (item.image) {
        data->setImageData(*item.image);
    } else {
        data->setUrls({item.url});
        // The plain-text form is a local path for files and the full address otherwise.
        data->setText(item.url.isLocalFile() ? item.url.toLocalFile() : item.url.toString());
        // File managers of GNOME and its kin paste files from this form.
        data->setData(QStringLiteral("x-special/gnome-copied-files"),
                      "copy\n" + item.url.toEncoded());
    }
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

bool ShareSheet::openWithDefaultApplication(int index) const {
    if (index < 0 || index >= m_items.size())
        return false;
    return QDesktopServices::openUrl(m_items.at(index).url);
}

bool ShareSheet::showInFolder(int index) const {
    if (index < 0 || index >= m_items.size())
        return false;
    const QUrl& url = m_items.at(index).url;
    if (!url.isLocalFile())
        return false;
    // Opens the folder that holds the file, not the file itself: "/tmp/out/a.mp4" opens
    // "/tmp/out".
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).path()));
}
