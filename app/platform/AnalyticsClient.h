#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

class AnalyticsUploader;
class QThread;

// The usage-analytics client. track() stamps the event and hands it to a worker thread, which
// appends it to a spool file at once and uploads the spool in batches to the collector:
//   POST {"api_key": ..., "events": [{"event_type", "event_properties"?, "time", "insert_id",
//         "device_id"}, ...]}
// A failed upload is retried later with growing pauses. Without a collector the events stay
// spooled, the oldest dropped beyond the bound. Events still spooled when the client goes away
// are sent by the next client over the same spool.
class AnalyticsClient {
public:
    struct Options {
        std::optional<QUrl> collectorURL;
        QString spoolPath; // empty: <app data>/analytics/events.jsonl
        QString deviceId;  // empty: a random id kept in the settings
        qsizetype maxSpooledEvents = 10'000;
        qsizetype batchSize = 100;
        int flushDelayMs = 5'000;        // gathers events into one batch
        int initialRetryDelayMs = 5'000; // doubled after each failed upload
        int maxRetryDelayMs = 600'000;
    };

    // Default options: no collector, spool in the app data folder.
    explicit AnalyticsClient(QString apiKey);
    AnalyticsClient(QString apiKey, Options options);
    ~AnalyticsClient(); // writes every event tracked so far to the spool before returning

    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // Never blocks: the event is written and sent on the worker thread.
    void track(const QString& eventType,
               const std::optional<QVariantMap>& properties = std::nullopt);

    const QString& deviceId() const { return m_deviceId; }
    const QString& spoolPath() const { return m_spoolPath; }

    // The settings key of the device id.
    static constexpr const char* deviceIdKey = "analytics/device_id";

private:
    QString m_deviceId;
    QString m_spoolPath;
    QThread* m_thread = nullptr;
    AnalyticsUploader* m_uploader = nullptr;
};
