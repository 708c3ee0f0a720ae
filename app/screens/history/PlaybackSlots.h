#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// How many videos may play at once on a screen full of them (the history): a handful of slots,
// each held by one player's owner until it releases it or goes away. Every player costs its
// decoder threads and frames; the rest show a still picture meanwhile.
class PlaybackSlots : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Both read by tests.
    Q_PROPERTY(int capacity READ capacity CONSTANT)
    Q_PROPERTY(int held READ held NOTIFY heldChanged)

public:
    static constexpr int defaultCapacity = 3;

    explicit PlaybackSlots(QObject* parent = nullptr, int capacity = defaultCapacity);

    int capacity() const { return m_capacity; }
    int held() const { return int(m_holders.size()); }

    // True when `owner` holds a slot, taking a free one if it has none yet.
    Q_INVOKABLE bool request(QObject* owner);
    // Gives the owner's slot back (nothing when it holds none).
    Q_INVOKABLE void release(QObject* owner);

signals:
    void heldChanged();
    // A slot came free: owners waiting for one may ask again.
    void released();

private:
    int m_capacity;
    QList<QObject*> m_holders;
};
