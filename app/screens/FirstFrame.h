#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// `shown` turns true once the window this item is in has put a frame on screen: for work that
// can wait until the user sees something (the splash's video starts the media backend, which
// takes a good part of the start the first time).
class FirstFrame : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit FirstFrame(QQuickItem* parent = nullptr);

    bool shown() const { return m_shown; }

signals:
    void shownChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    bool m_shown = false;
    QMetaObject::Connection m_frames;
};
