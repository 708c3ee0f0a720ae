/*
 * Keeps analytics events in a spool file with one event per line, and posts the front lines to the
 * collector, all on the worker thread. start repairs a torn last line, counts the spool and trims
 * it. append adds a line and schedules an upload, sooner once a full batch is waiting. A
 * single-shot timer drives upload, at most one batch is out at a time, and finishUpload drops the
 * sent lines on success or reschedules with a doubled pause on failure. m_spooled counts the
 * lines, so scheduling does not need to read the file.
 */
#include "platform/AnalyticsUploader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

AnalyticsUploader::AnalyticsUploader(Settings settings)
    : m_settings(std::move(settings))
    , m_retryDelayMs(m_settings.initialRetryDelayMs)
    , m_timer(this) {
    // Single-shot: every upload is scheduled explicitly, and schedule refuses while one is out.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AnalyticsUploader::upload);
}

void AnalyticsUploader::start() {
    // Created here, not in the constructor, so it belongs to the worker thread the object was
    // moved to.
    m_network = new QNetworkAccessManager(this);
    QDir().mkpath(QFileInfo(m_settings.spoolPath).absolutePath());
    QFile spool(m_settings.spoolPath);
    // A line cut short by a killed process must not swallow the next event.
    if (spool.open(QIODevice::ReadWrite) && spool.size() > 0) {
        spool.seek(spool.size() - 1);
        // A spool that ends mid-event gets a newline, so the next append starts a line of its own.
        if (spool.read(1) != "\n") {
            spool.seek(spool.size());
            spool.write("\n");
        }
    }
    spool.close();
    // readSpool skips blank lines, so this count matches what upload will read.
    m_spooled = readSpool().size();
    trimToBound();
    // Events left over from an earlier run are sent at once.
    if (m_spooled > 0)
        schedule(0);
}

void AnalyticsUploader::append(const QByteArray& eventLine) {
    QFile spool(m_settings.spoolPath);
    // If the spool cannot be opened, the event is dropped and the count stays as it was.
    if (!spool.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    spool.write(eventLine + '\n');
    spool.close();
    ++m_spooled;
    trimToBound();
    // With a batch size of 100, the 100th waiting event asks for an upload now; fewer events wait
    // flushDelayMs so more can join. A timer that is already running is left alone.
    schedule(m_spooled >= m_settings.batchSize ? 0 : m_settings.flushDelayMs);
}

QList<QByteArray> AnalyticsUploader::readSpool() const {
    QFile spool(m_settings.spoolPath);
    if (!spool.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = spool.readAll().split('\n');
    // Blank or whitespace-only lines, including the empty piece after the final newline, are not
    // events.
    lines.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
    return lines;
}

bool AnalyticsUploader::rewriteSpool(const QList<QByteArray>& lines) {
    // QSaveFile writes a temporary file and renames it on commit, so a failed rewrite leaves the
    // old spool whole.
    QSaveFile spool(m_settings.spoolPath);
    if (!spool.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& line : lines)
        spool.write(line + '\n');
    return spool.commit();
}

void AnalyticsUploader::trimToBound() {
    // While a batch is out, the front of the spool must stay as it was sent.
    if (m_uploading || m_spooled <= m_settings.maxSpooledEvents)
        return;
    // Drop a tenth more than needed, so a full spool is not rewritten on every event.
    const qsizetype keep = m_settings.maxSpooledEvents - m_settings.maxSpooledEvents / 10;
    const QList<QByteArray> lines = readSpool();
    // mid keeps the newest lines and drops from the oldest end.
    const QList<QByteArray> kept = lines.mid(std::max<qsizetype>(0, lines.size() - keep));
    if (rewriteSpool(kept))
        m_spooled = kept.size();
}

void AnalyticsUploader::schedule(int delayMs) {
    // Without a collector nothing is ever scheduled, and events only pile up under the bound.
    if (!m_settings.collectorURL || m_uploading || m_spooled == 0 || m_timer.isActive())
        return;
    m_timer.start(delayMs);
}

void AnalyticsUploader::upload() {
    if (!m_settings.collectorURL || m_uploading)
        return;
    // The batch comes from the file, not the count, so it includes every line appended so far.
    const QList<QByteArray> batch = readSpool().mid(0, m_settings.batchSize);
    // The count is raised if the file holds more lines than were known.
    m_spooled = std::max(m_spooled, batch.size());
    if (batch.isEmpty())
        return;

    QJsonArray events;
    for (const QByteArray& line : batch) {
        // A line that does not parse (a torn write) is dropped with the batch.
        const QJsonDocument event = QJsonDocument::fromJson(line);
        if (event.isObject())
            events.append(event.object());
    }
    const QJsonObject payload{{QStringLiteral("api_key"), m_settings.apiKey},
                              {QStringLiteral("events"), events}};
    QNetworkRequest request(*m_settings.collectorURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A stalled request ends as an error after 60 seconds and is then retried like any other
    // failure.
    request.setTransferTimeout(60'000);
    m_uploading = true;
    QNetworkReply* reply =
        m_network->post(request, QJsonDocument(payload).toJson(QJsonDocument::Compact));
    // The number of lines, not of parsed events, is removed later, so unparsable lines leave
    // together with their batch.
    const qsizetype sent = batch.size();
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, sent] { finishUpload(reply, sent); });
}

void AnalyticsUploader::finishUpload(QNetworkReply* reply, qsizetype sentLines) {
    reply->deleteLater();
    m_uploading = false;
    // toInt gives 0 when there is no HTTP status, so a reply without one counts as failed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const QList<QByteArray> lines = readSpool();
        // Lines appended during the upload come after the sent ones and are kept.
        const QList<QByteArray> rest = lines.mid(std::min(sentLines, lines.size()));
        if (rewriteSpool(rest))
            m_spooled = rest.size();
        m_retryDelayMs = m_settings.initialRetryDelayMs;
        // Trimming was held back while the batch was out; it can happen now.
        trimToBound();
        // Goes straight on with any events still waiting.
        schedule(0);
        return;
    }
    trimToBound();
    // Stopping a timer that append started during the upload lets the retry pause take the place
    // of the flush delay.
    m_timer.stop();
    schedule(m_retryDelayMs);
    // With the default options the pauses go 5000, 10000, 20000 and so on, up to 600000 ms; a
    // success resets them.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, m_settings.maxRetryDelayMs);
}
