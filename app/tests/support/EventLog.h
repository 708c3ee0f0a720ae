#pragma once

#include "events/EventManager.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

// A real EventManager whose analytics client spools to a file in `folder` and uploads nothing,
// and a reader of what reached that spool.
//
//   EventLog events(temp.path());
//   SwapModel model(&settings, DialogManager::shared(), {&api, &files, &events.manager()});
//   ...
//   QCOMPARE(events.names(), QStringList{"SWAP_STARTED"});
class EventLog {
public:
    struct Event {
        QString name;
        std::optional<QVariantMap> properties; // absent when the event was sent without a map
    };

    explicit EventLog(const QString& folder);
    ~EventLog();

    EventManager& manager() { return *m_manager; }

    // Every event tracked since creation or the last clear(), in order. Waits until the spool
    // holds all of them (a marker event tracked now has arrived).
    QList<Event> events();
    QStringList names();
    // Forgets what was reported so far.
    void clear();

private:
    QList<Event> readSpool();

    QString m_spoolPath;
    std::unique_ptr<EventManager> m_manager;
    qsizetype m_skip = 0; // spooled events before the last clear()
    int m_markers = 0;
};
