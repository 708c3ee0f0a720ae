#pragma once

#include "platform/BackgroundTasks.h"

#include <QSet>
#include <mutex>

// A desktop keeps running in the background, so its grants never expire; they are only counted
// so that a missing or doubled end is visible.
class DesktopBackgroundTasks final : public BackgroundTasks {
public:
    Identifier begin(const QString& name, std::function<void()> expiryHandler) override;
    void end(Identifier identifier) override;

    qsizetype activeCount() const;

private:
    mutable std::mutex m_mutex;
    Identifier m_next = invalid;
    QSet<Identifier> m_active;
};
