#pragma once

#include "platform/BackgroundTasks.h"
#include "service/ExpectedTask.h"
#include "service/HTTPRequest.h"
#include "service/NetworkError.h"
#include "service/PayloadDecoding.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QMap>
#include <QUrl>
#include <expected>
#include <memory>
#include <mutex>

class QNetworkAccessManager;

Q_DECLARE_LOGGING_CATEGORY(lcNetwork)

// The one transport to the face-swap service. Requests go through the process-wide
// QNetworkAccessManager, redirects are handed back instead of followed, and every outcome is
// either the reply body or a NetworkError. Call it from the thread that owns that manager (the
// main thread).
class NetworkManager {
public:
    using Error = NetworkError;

    // For the shared instance and for tests against a local server; `backgroundTasks` defaults to
    // BackgroundTasks::shared() at the time of each call.
    explicit NetworkManager(QUrl baseURL, BackgroundTasks* backgroundTasks = nullptr);

    // Built on first use from the configuration's API_BASE_URL.
    static NetworkManager& shared();
    // The shared HTTP session: one QNetworkAccessManager on the main thread, no redirects
    // followed, 60 s transfer timeout.
    static QNetworkAccessManager& session();

    const QUrl& baseURL() const { return m_baseURL; }

    // Merges the fields into the headers sent with every request (same name: replaced).
    void setCommonHeaders(const QMap<QString, QString>& fields);
    QMap<QString, QString> commonHeaders() const;

    URLRequest makeURLRequest(const HTTPRequest& request) const;

    // The reply body of any status below 400 (3xx included), or the error.
    QCoro::Task<std::expected<QByteArray, Error>> send(HTTPRequest request);

    // send() inside a background-task grant named "UploadTask", then the body decoded as T once
    // the grant has ended.
    template <class T> QCoro::Task<std::expected<T, Error>> sendInBackground(HTTPRequest request) {
        auto body = co_await sendHoldingGrant(std::move(request));
        if (!body)
            co_return std::unexpected(body.error());
        auto decoded = decodeJSON<T>(*body);
        if (!decoded)
            co_return std::unexpected(Error::decodingError(decoded.error()));
        co_return std::move(*decoded);
    }

private:
    QCoro::Task<std::expected<QByteArray, Error>> sendHoldingGrant(HTTPRequest request);
    BackgroundTasks& backgroundTasks() const;
    // What the status entry shows of a reply body: never the token.
    QString loggableBody(const HTTPRequest& request, const QByteArray& body) const;

    QUrl m_baseURL;
    BackgroundTasks* m_backgroundTasks;
    mutable std::mutex m_headersMutex;
    QMap<QString, QString> m_commonHeaders;
};
