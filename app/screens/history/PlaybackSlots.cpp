#include "screens/history/PlaybackSlots.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

PlaybackSlots::PlaybackSlots(QObject* parent, int capacity)
    : QObject(parent)
    , m_capacity(capacity) {
    // A player's decoder frees its frames on the threads it ran on, into heaps the C library
    // keeps for those threads; as players come and go while the user scrolls, that memory would
    // stay with the app for good.
    m_trim.setSingleShot(true);
    m_trim.setInterval(1000);
    connect(&m_trim, &QTimer::timeout, this, [] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

bool PlaybackSlots::request(QObject* owner) {
    if (!owner)
        return false;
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
    m_trim.start();
}
