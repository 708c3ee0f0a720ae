/*
 * Tests usage events and the analytics client that uploads them. UsageEvent factories give fixed
 * event names and optional property maps, and errors map onto NETWORK_ERROR, USER_ERROR or ERROR,
 * with the error case written as text. EventManager passes tracked events to an AnalyticsClient,
 * which spools them as JSON lines in a file and posts them to a collector URL, retrying failed
 * uploads. A local TestHttpServer receives the uploads. The tests check the request format, that
 * spooled events outlive a client and arrive once in order, that the spool stays capped without a
 * collector, and that a generated device id persists.
 */
#include "events/EventManager.h"
#include "events/UsageEvent.h"
#include "platform/AnalyticsClient.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

const QString apiKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Reads the spool as one JSON object per line. A file that cannot be opened gives an empty list,
// and blank lines, such as the one after a trailing newline, are skipped.
QList<QJsonObject> spooled(const QString& path) {
    QFile file(path);
    QList<QJsonObject> events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

// The events of every request the collector accepted.
QList<QJsonObject> accepted(const TestHttpServer& server, qsizetype skipFirst = 0) {
    // skipFirst drops the first requests, so a refused attempt that was still recorded is not
    // counted among the accepted events.
    QList<QJsonObject> events;
    const auto requests = server.requestsTo(QStringLiteral("/analytics"));
    for (qsizetype index = skipFirst; index < requests.size(); ++index) {
        const QJsonObject payload = QJsonDocument::fromJson(requests[index].body).object();
        // Each request body carries its events in an "events" array, and all of them are flattened
        // into one list in arrival order.
        for (const QJsonValue& event : payload.value(QStringLiteral("events")).toArray())
            events.append(event.toObject());
    }
    return events;
}

// Short delays keep the tests fast: a flush after 10 ms, and retries starting at 20 ms with waits
// capped at 80 ms. The fixed device id lets the tests compare it in every sent event.
AnalyticsClient::Options quickOptions(const QString& spoolPath, std::optional<QUrl> collector) {
    AnalyticsClient::Options options;
    options.spoolPath = spoolPath;
    // A nullopt collector leaves the client with nowhere to upload, which the spool-bound and
    // device-id tests rely on.
    options.collectorURL = std::move(collector);
    options.deviceId = QStringLiteral("device-under-test");
    options.flushDelayMs = 10;
    options.initialRetryDelayMs = 20;
    options.maxRetryDelayMs = 80;
    return options;
}

} // namespace

class UsageEventsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eventsHaveFixedNamesAndProperties();
    void errorsAreReportedUnderTheirCase_data();
    void errorsAreReportedUnderTheirCase();
    void trackedEventsReachTheCollectorInItsFormat();
    void spooledEventsSurviveARestartAndArriveOnce();
    void withoutCollectorTheSpoolStaysBounded();
    void deviceIdIsKeptInTheSettings();

private:
    QTemporaryDir m_home;
};

void UsageEventsTest::initTestCase() {
    // Pointing XDG_CONFIG_HOME into the temporary home sends the settings written outside test
    // mode, such as the device id, there instead of into the user's folder.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    // Not in test mode: the configuration folder above is where its settings go.
    TestEnvironment::name(QStringLiteral("tst_usageevents"), false);
}

void UsageEventsTest::eventsHaveFixedNamesAndProperties() {
    using Properties = std::optional<QVariantMap>;
    // Each factory's name and properties are checked; events with no properties must give nullopt,
    // not an empty map.
    const struct {
        UsageEvent event;
        QString name;
        Properties properties;
    } table[] = {
        {UsageEvent::screenShown(QStringLiteral("Home screen")), "SCREEN_SHOWN",
         QVariantMap{{"Screen Name", "Home screen"}}},
        {UsageEvent::buttonTapped(QStringLiteral("Save result")), "BUTTON_TAPPED",
         QVariantMap{{"Button Name", "Save result"}}},
        {UsageEvent::sourceImageSelected(), "SOURCE_IMAGE_SELECTED", std::nullopt},
        {UsageEvent::targetImageSelected(), "TARGET_IMAGE_SELECTED", std::nullopt},
        {UsageEvent::targetVideoSelected(), "TARGET_VIDEO_SELECTED", std::nullopt},
        {UsageEvent::swapStarted(), "SWAP_STARTED", std::nullopt},
        {UsageEvent::swapFinished(), "SWAP_FINISHED", std::nullopt},
    };
    for (const auto& row : table) {
        QCOMPARE(row.event.name(), row.name);
        QCOMPARE(row.event.properties(), row.properties);
    }
}

void UsageEventsTest::errorsAreReportedUnderTheirCase_data() {
    QTest::addColumn<AppError>("error");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("property");

    // Only the no-response case is reported as a network error; each row expects one error case's
    // event name and the text it is reported under.
    QTest::newRow("no response") << AppError::noResponse() << "NETWORK_ERROR"
                                 << "noResponse";
    QTest::newRow("face not found") << AppError::faceNotFound() << "USER_ERROR"
                                    << "faceNotFound";
    // Arguments appear in the property text, for example a size limit of 30 reads as
    // "sizeLimitExceeded(30)" and text arguments are quoted.
    QTest::newRow("size") << AppError::sizeLimitExceeded(30) << "USER_ERROR"
                          << "sizeLimitExceeded(30)";
    QTest::newRow("type") << AppError::notSupportedType(QStringLiteral("pdf")) << "USER_ERROR"
                          << "notSupportedType(\"pdf\")";
    QTest::newRow("task not found") << AppError::taskNotFound() << "ERROR"
                                    << "taskNotFound";
    QTest::newRow("swap failed") << AppError::swapTaskFailed() << "ERROR"
                                 << "swapTaskFailed";
    QTest::newRow("unknown") << AppError::unknown(QStringLiteral("FS save error: x")) << "ERROR"
                             << "unknown(\"FS save error: x\")";
    QTest::newRow("authentication")
        << AppError::authenticationFailed(QStringLiteral("a")) << "ERROR"
        << "authenticationFailed(\"a\")";
}

void UsageEventsTest::errorsAreReportedUnderTheirCase() {
    QFETCH(AppError, error);
    QFETCH(QString, name);
    QFETCH(QString, property);

    const UsageEvent event = UsageEvent::forError(error);
    QCOMPARE(event.name(), name);
    // Every error event carries exactly one property, "error", holding the case's text.
    QCOMPARE(event.properties(), std::optional(QVariantMap{{QStringLiteral("error"), property}}));
}

void UsageEventsTest::trackedEventsReachTheCollectorInItsFormat() {
    TestHttpServer server;
    // Replying 200 to every post lets each upload be accepted at the first attempt.
    server.setReply(QStringLiteral("/analytics"), TestHttpServer::Reply{200, "{}", {}, 0});
    QTemporaryDir spool;
    QUrl collector = server.baseURL();
    collector.setPath(QStringLiteral("/analytics"));
    // Taken before the manager exists, this time is a lower bound for every event's "time" field.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EventManager events(std::make_unique<AnalyticsClient>(
        apiKey, quickOptions(spool.filePath(QStringLiteral("events.jsonl")), collector)));

    events.track(UsageEvent::swapStarted());
    events.track(UsageEvent::forError(AppError::faceNotFound()));

    // QTRY waits for both events, whether they arrive in one request or several.
    QTRY_COMPARE(accepted(server).size(), 2);
    const auto request = server.requestsTo(QStringLiteral("/analytics")).first();
    QCOMPARE(request.method, QByteArray("POST"));
    // The API key travels in the body of each POST, not per event.
    QCOMPARE(QJsonDocument::fromJson(request.body).object().value("api_key").toString(), apiKey);

    const QList<QJsonObject> sent = accepted(server);
    QCOMPARE(sent[0].value("event_type").toString(), QStringLiteral("SWAP_STARTED"));
    QVERIFY(!sent[0].contains(QStringLiteral("event_properties"))); // no map, not an empty one
    QCOMPARE(sent[1].value("event_type").toString(), QStringLiteral("USER_ERROR"));
    const QJsonObject errorProperty{{QStringLiteral("error"), QStringLiteral("faceNotFound")}};
    QCOMPARE(sent[1].value("event_properties").toObject(), errorProperty);
    for (const QJsonObject& event : sent) {
        QCOMPARE(event.value("device_id").toString(), QStringLiteral("device-under-test"));
        // Each event carries a UUID as insert_id, and the two must differ.
        QVERIFY(!QUuid::fromString(event.value("insert_id").toString()).isNull());
        QVERIFY(event.value("time").toInteger() >= before);
    }
    QVERIFY(sent[0].value("insert_id") != sent[1].value("insert_id"));
}

void UsageEventsTest::spooledEventsSurviveARestartAndArriveOnce() {
    QTemporaryDir spoolDir;
    const QString spool = spoolDir.filePath(QStringLiteral("analytics/events.jsonl"));
    QStringList tracked;
    {
        // The first run's collector refuses every upload until the client goes away.
        QUrl refusing;
        {
            // The server is destroyed at the end of this block, so its URL is left with nothing
            // listening and every upload to it fails.
            TestHttpServer gone;
            refusing = gone.baseURL();
        }
        // Three events are tracked against the unreachable collector; destroying the client at the
        // block's end leaves them in the spool file.
        AnalyticsClient client(apiKey, quickOptions(spool, refusing));
        for (int index = 0; index < 3; ++index)
            client.track(QStringLiteral("BUTTON_TAPPED"),
                         QVariantMap{{QStringLiteral("Button Name"), QString::number(index)}});
    }
    for (const QJsonObject& event : spooled(spool))
        tracked.append(event.value("insert_id").toString());
    // All three events must still be in the spool after the first client is gone.
    QCOMPARE(tracked.size(), 3);

    // The next run uploads them; its first attempt fails and is retried.
    TestHttpServer server;
    // The first post gets a 500 and the second a 200, so the spooled batch is accepted only after
    // a retry.
    server.setReplies(QStringLiteral("/analytics"), {TestHttpServer::Reply{500, {}, {}, 0},
                                                     TestHttpServer::Reply{200, "{}", {}, 0}});
    QUrl collector = server.baseURL();
    collector.setPath(QStringLiteral("/analytics"));
    AnalyticsClient client(apiKey, quickOptions(spool, collector));

    // Skipping the first request leaves out the refused attempt, so each event counts once.
    QTRY_COMPARE(accepted(server, 1).size(), 3);
    // Once accepted, events are removed from the spool.
    QTRY_VERIFY(spooled(spool).isEmpty());
    // An event tracked after the backlog has gone follows the same path and arrives as the fourth.
    client.track(QStringLiteral("SWAP_FINISHED"));
    QTRY_COMPARE(accepted(server, 1).size(), 4);

    QStringList arrived;
    for (const QJsonObject& event : accepted(server, 1))
        arrived.append(event.value("insert_id").toString());
    // The spooled events arrive in their original order, identified by the insert ids read from
    // the spool.
    QCOMPARE(arrived.mid(0, 3), tracked);
    // A set of the same size proves no insert id arrived twice, even though the batch was retried.
    QCOMPARE(QSet<QString>(arrived.begin(), arrived.end()).size(), arrived.size());
}

void UsageEventsTest::withoutCollectorTheSpoolStaysBounded() {
    QTemporaryDir spoolDir;
    const QString spool = spoolDir.filePath(QStringLiteral("events.jsonl"));
    {
        AnalyticsClient::Options options = quickOptions(spool, std::nullopt);
        // With a cap of 10 and 25 events tracked, older events must be dropped.
        options.maxSpooledEvents = 10;
        AnalyticsClient client(apiKey, options);
        for (int index = 0; index < 25; ++index)
            client.track(QStringLiteral("SCREEN_SHOWN"),
                         QVariantMap{{QStringLiteral("Screen Name"), QString::number(index)}});
    }
    const QList<QJsonObject> kept = spooled(spool);
    QVERIFY(!kept.isEmpty());
    QVERIFY(kept.size() <= 10);
    // The newest events are the ones kept, in order.
    QCOMPARE(kept.last().value("event_properties").toObject().value("Screen Name").toString(),
             QStringLiteral("24"));
    // The kept events are the newest run in order, so the first one kept is index 25 minus the
    // count; for 10 kept, it reads "15".
    QCOMPARE(kept.first().value("event_properties").toObject().value("Screen Name").toString(),
             QString::number(25 - kept.size()));
}

void UsageEventsTest::deviceIdIsKeptInTheSettings() {
    QTemporaryDir spoolDir;
    AnalyticsClient::Options options = quickOptions(spoolDir.filePath("a.jsonl"), std::nullopt);
    // An empty device id makes the client produce one itself.
    options.deviceId.clear();
    QString first;
    {
        AnalyticsClient client(apiKey, options);
        first = client.deviceId();
    }
    AnalyticsClient again(apiKey, options);
    QVERIFY(!QUuid::fromString(first).isNull());
    // A second client with the same options reads the id saved by the first from the settings
    // rather than making a new one.
    QCOMPARE(again.deviceId(), first);
}

QTEST_GUILESS_MAIN(UsageEventsTest)
#include "tst_usageevents.moc"
