/*
 * Hands out increasing identifiers and keeps the active ones in a set under a mutex. The name and
 * expiry handler are ignored, since these grants never expire.
 */
#include "platform/DesktopBackgroundTasks.h"

BackgroundTasks::Identifier DesktopBackgroundTasks::begin(const QString& /*name*/,
                                                          std::function<void()> /*expiryHandler*/) {
    std::lock_guard lock(m_mutex);
    // Pre-incrementing from invalid (0) makes the first identifier 1, so `invalid` is never handed
    // out.
    const Identifier identifier = ++m_next;
    m_active.insert(identifier);
    return identifier;
}

void DesktopBackgroundTasks::end(Identifier identifier) {
    std::lock_guard lock(m_mutex);
    // Removing an unknown or already ended identifier leaves the set unchanged.
    m_active.remove(identifier);
}

qsizetype DesktopBackgroundTasks::activeCount() const {
    std::lock_guard lock(m_mutex);
    return m_active.size();
}
