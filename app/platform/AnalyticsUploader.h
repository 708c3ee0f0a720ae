#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The worker behind AnalyticsClient, living on its own thread: owns the spool file (one JSON
// event per line, oldest first) and the uploads. Only the front of the spool is ever sent, and
// only new events are appended, so a batch is the spool's first lines until its upload ends.
class AnalyticsUploader : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString apiKey;
        std::optional<QUrl> collectorURL;
        QString spoolPath;
        qsizetype maxSpooledEvents;
        qsizetype batchSize;
        int flushDelayMs;
        int initialRetryDelayMs;
        int maxRetryDelayMs;
    };

    explicit AnalyticsUploader(Settings settings);

    // On the worker thread: picks up what an earlier run left in the spool.
    void start();
    void append(const QByteArray& eventLine);

private:
    QList<QByteArray> readSpool() const;
    bool rewriteSpool(const QList<QByteArray>& lines);
    void trimToBound();
    void schedule(int delayMs);
    void upload();
    void finishUpload(QNetworkReply* reply, qsizetype sentLines);

    Settings m_settings;
    qsizetype m_spooled = 0; // lines in the spool
    bool m_uploading = false;
    int m_retryDelayMs;
    QTimer m_timer;
    QNetworkAccessManager* m_network = nullptr;
};
