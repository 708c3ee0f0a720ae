/*
 * Grants at most capacity playback slots to owner objects kept in a list. release frees a slot,
 * tells waiting owners, and schedules a heap trim.
 */
#include "screens/history/PlaybackSlots.h"

#include "screens/history/HeapTrim.h"

PlaybackSlots::PlaybackSlots(QObject* parent, int capacity)
    : QObject(parent)
    , m_capacity(capacity) {}

bool PlaybackSlots::request(QObject* owner) {
    if (!owner)
        return false;
    // A holder asking again keeps its one slot and gets no second destroyed connection.
    if (m_holders.contains(owner))
        return true;
    if (m_holders.size() >= m_capacity)
        return false;
    m_holders.append(owner);
    // An owner that goes away without releasing (a delegate destroyed mid-scroll) frees its slot.
    connect(owner, &QObject::destroyed, this, [this, owner] { release(owner); });
    emit heldChanged();
    return true;
}

void PlaybackSlots::release(QObject* owner) {
    if (!m_holders.removeOne(owner))
        return;
    disconnect(owner, &QObject::destroyed, this, nullptr);
    emit heldChanged();
    emit released();
    trimHeapSoon();
}
