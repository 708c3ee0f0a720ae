/*
 * Builds analytics events on the caller's thread and hands them, as compact JSON lines, to an
 * AnalyticsUploader that runs on a thread the client owns. The constructor resolves the device id
 * and spool path, raises the bound and batch size to at least one, moves the uploader to the new
 * thread and queues its start. Every later call reaches the uploader as a queued call, in order.
 * The destructor deletes the uploader on its own thread before it stops and joins that thread.
 */
#include "platform/AnalyticsClient.h"

#include "platform/AnalyticsUploader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

namespace {

QString keptDeviceId() {
    QSettings settings;
    QString id = settings.value(AnalyticsClient::deviceIdKey).toString();
    // The id is created and synced only on the first run; later runs read it back.
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.setValue(AnalyticsClient::deviceIdKey, id);
        settings.sync();
    }
    return id;
}

QString defaultSpoolPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("analytics/events.jsonl"));
}

} // namespace

AnalyticsClient::AnalyticsClient(QString apiKey)
    : AnalyticsClient(std::move(apiKey), Options()) {}

AnalyticsClient::AnalyticsClient(QString apiKey, Options options)
    : m_deviceId(options.deviceId.isEmpty() ? keptDeviceId() : options.deviceId)
    , m_spoolPath(options.spoolPath.isEmpty() ? defaultSpoolPath() : options.spoolPath) {
    m_uploader =
        new AnalyticsUploader({std::move(apiKey), options.collectorURL, m_spoolPath,
                               std::max<qsizetype>(1, options.maxSpooledEvents),
                               std::max<qsizetype>(1, options.batchSize), options.flushDelayMs,
                               options.initialRetryDelayMs, options.maxRetryDelayMs});
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("AnalyticsClient"));
    m_uploader->moveToThread(m_thread);
    m_thread->start();
    // The call is queued, so start runs on the worker thread once its event loop is up, ahead of
    // any append queued later.
    QMetaObject::invokeMethod(m_uploader, &AnalyticsUploader::start, Qt::QueuedConnection);
}

AnalyticsClient::~AnalyticsClient() {
    AnalyticsUploader* uploader = m_uploader;
    if (QCoreApplication::instance()) {
        // Queued behind every event handed over so far, so all of them reach the spool first.
        QMetaObject::invokeMethod(
            uploader, [uploader] { delete uploader; }, Qt::BlockingQueuedConnection);
    } else {
        // Past the application's end (a static going away): deleted on its own thread as that
        // thread ends, since its timer cannot be stopped from any other.
        QObject::connect(
            m_thread, &QThread::finished, m_thread, [uploader] { delete uploader; },
            Qt::DirectConnection);
    }
    // quit ends the event loop after the deletion, and wait joins the thread, so no worker code
    // outlives the client.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void AnalyticsClient::track(const QString& eventType,
                            const std::optional<QVariantMap>& properties) {
    // time is in milliseconds since the epoch, and insert_id is new for each event.
    QJsonObject event{
        {QStringLiteral("event_type"), eventType},
        {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()},
        {QStringLiteral("insert_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("device_id"), m_deviceId},
    };
    if (properties)
        event.insert(QStringLiteral("event_properties"), QJsonObject::fromVariantMap(*properties));
    // Compact JSON contains no newline, which keeps each event on exactly one spool line.
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    AnalyticsUploader* uploader = m_uploader;
    // Only the pointer and the line are captured; the lambda runs on the worker thread after track
    // has returned.
    QMetaObject::invokeMethod(
        uploader, [uploader, line] { uploader->append(line); }, Qt::QueuedConnection);
}
