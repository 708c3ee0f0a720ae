#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What a share offers for one file: the decoded picture for an image (shared as a picture, not
// as a file), the file itself otherwise.
struct ShareItem {
    QUrl url;
    std::optional<QImage> image;
};

// The share sheet of a desktop. Its items are built once, when the sheet is presented, from
// `activityItems` (an empty URL stands for an absent one):
//   - absent URLs are skipped;
//   - an image URL becomes its decoded picture, or nothing when it cannot be read or decoded;
//   - any other URL (videos and the rest) is shared as the file.
// The actions a desktop offers in place of a phone's share targets: copy the picture (or the
// file) to the clipboard, open it with the default application, show it in its folder.
class ShareSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<QUrl> activityItems READ activityItems WRITE setActivityItems NOTIFY
                   activityItemsChanged)
    // One map per item: "url", "fileName", "isImage". Empty until presented.
    Q_PROPERTY(QVariantList items READ itemsForView NOTIFY itemsChanged)
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY itemsChanged)

public:
    explicit ShareSheet(QObject* parent = nullptr);

    static QList<ShareItem> makeItems(const QList<std::optional<QUrl>>& activityItems);

    const QList<QUrl>& activityItems() const { return m_activityItems; }
    void setActivityItems(const QList<QUrl>& items);
    const QList<ShareItem>& items() const { return m_items; }
    QVariantList itemsForView() const;
    bool isPresented() const { return m_isPresented; }

    // Builds the items from the activity items; later calls and later changes of the activity
    // items change nothing.
    Q_INVOKABLE void present();

    // The actions on item `index`; false when there is no such item or the desktop refused.
    Q_INVOKABLE bool copyToClipboard(int index) const;
    Q_INVOKABLE bool openWithDefaultApplication(int index) const;
    Q_INVOKABLE bool showInFolder(int index) const;

signals:
    void activityItemsChanged();
    void itemsChanged();

private:
    QList<QUrl> m_activityItems;
    QList<ShareItem> m_items;
    bool m_isPresented = false;
};
