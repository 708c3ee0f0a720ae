/*
 * Gives tests a real EventManager whose analytics client writes each tracked event as one JSON
 * line to events.jsonl, and reads that file back. events() tracks a numbered marker and polls the
 * spool until it shows up, then returns the entries after m_skip without markers. clear() moves
 * m_skip past everything spooled so far.
 */
#include "support/EventLog.h"

#include "platform/AnalyticsClient.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>

namespace {

const QString markerPrefix = QStringLiteral("__event_log_marker_");

} // namespace

EventLog::EventLog(const QString& folder)
    : m_spoolPath(QDir(folder).filePath(QStringLiteral("events.jsonl"))) {
    AnalyticsClient::Options options;
    options.spoolPath = m_spoolPath;
    options.deviceId = QStringLiteral("test-device");
    m_manager = std::make_unique<EventManager>(std::make_unique<AnalyticsClient>(
        QStringLiteral("0123456789abcdef0123456789abcdef"), options));
}

EventLog::~EventLog() = default;

QList<EventLog::Event> EventLog::readSpool() {
    QList<Event> events;
    QFile file(m_spoolPath);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    while (!file.atEnd()) {
        // A line that is not a JSON object parses to an empty object and shows up as an event with
        // an empty name.
        const QJsonObject object = QJsonDocument::fromJson(file.readLine()).object();
        Event event{object.value(QStringLiteral("event_type")).toString(), std::nullopt};
        if (object.contains(QStringLiteral("event_properties")))
            event.properties =
                object.value(QStringLiteral("event_properties")).toObject().toVariantMap();
        events.append(event);
    }
    return events;
}

QList<EventLog::Event> EventLog::events() {
    // The client writes in order on its own thread: once a marker tracked now is in the spool,
    // so is everything tracked before it.
    const QString marker = markerPrefix + QString::number(++m_markers);
    m_manager->analytics().track(marker);
    QList<Event> spooled;
    // Polls every 10 ms for up to 10000 ms of counted waits; when the marker never arrives, the
    // last read is used.
    for (int waited = 0; waited < 10000; waited += 10) {
        spooled = readSpool();
        if (std::any_of(spooled.cbegin(), spooled.cend(),
                        [&](const Event& event) { return event.name == marker; }))
            break;
        QTest::qWait(10);
    }
    QList<Event> events;
    for (qsizetype index = m_skip; index < spooled.size(); ++index) {
        if (!spooled[index].name.startsWith(markerPrefix))
            events.append(spooled[index]);
    }
    return events;
}

QStringList EventLog::names() {
    QStringList names;
    for (const Event& event : events())
        names.append(event.name);
    return names;
}

void EventLog::clear() {
    // events() runs first so that everything tracked earlier, its own marker included, is in the
    // spool when it is counted.
    events();
    m_skip = readSpool().size();
}
