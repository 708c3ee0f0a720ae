/*
 * Turns an HTTPRequest into the platform request. setBody installs a multipart body and its
 * header, endpointURL resolves the address, and withQuery appends the query. makeURLRequest
 * combines these with the cache policy, the timeout and the merged headers. It only reads the
 * request, so setBody must run before it.
 */
#include "service/HTTPRequest.h"

#include "service/FormData.h"

#include <QUrlQuery>

HTTPRequest& HTTPRequest::setBody(const FormData& form) {
    body = form.data;
    // Every earlier Content-Type is removed whatever its case, so a "content-type" set by a caller
    // cannot be sent alongside the multipart one.
    for (auto it = headers.begin(); it != headers.end();) {
        if (it.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.insert(QStringLiteral("Content-Type"),
                   QStringLiteral("multipart/form-data; boundary=") + form.boundary);
    return *this;
}

QUrl endpointURL(const Endpoint& endpoint, const QUrl& baseURL) {
    if (endpoint.kind() == Endpoint::Kind::Path)
        return QUrl(endpoint.urlPath(), QUrl::StrictMode);
    // One path segment after the base path, whether or not the base ends with a slash.
    QUrl url = baseURL;
    QString path = url.path();
    // Trailing slashes of the base are stripped before urlPath is appended, so a base path ending
    // in several slashes gives the same address as one ending in none.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + endpoint.urlPath());
    return url;
}

namespace {

QUrl withQuery(const QUrl& url, const QVariantMap& query) {
    // New items go after any query the address already has, in the map's key order.
    if (query.isEmpty() || !url.isValid())
        return url;
    // Names and values are fully encoded so that "&", "=", "+" or "#" in them stay data.
    QString encoded = url.query(QUrl::FullyEncoded);
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (!encoded.isEmpty())
            encoded += u'&';
        encoded += QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + u'=' +
                   QString::fromLatin1(QUrl::toPercentEncoding(it.value().toString()));
    }
    QUrl result = url;
    result.setQuery(encoded, QUrl::StrictMode);
    // If strict parsing rejects the combined query, the address comes back without the new items
    // rather than broken.
    return result.isValid() ? result : url;
}

} // namespace

URLRequest makeURLRequest(const HTTPRequest& request, const QUrl& baseURL,
                          const QMap<QString, QString>& commonHeaders) {
    QNetworkRequest platformRequest(
        withQuery(endpointURL(request.endpoint, baseURL), request.query));
    platformRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                 QNetworkRequest::PreferNetwork);
    platformRequest.setTransferTimeout(60 * 1000);

    // Header names compare without regard to case; the request's own value wins.
    QMap<QString, QString> merged;
    // For each incoming header, an existing entry whose name differs only in case is erased before
    // insertion, so the later spelling and value replace it. Calling put for the request's headers
    // second makes them win.
    const auto put = [&](const QMap<QString, QString>& fields) {
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            for (auto existing = merged.begin(); existing != merged.end(); ++existing) {
                if (existing.key().compare(it.key(), Qt::CaseInsensitive) == 0) {
                    merged.erase(existing);
                    break;
                }
            }
            merged.insert(it.key(), it.value());
        }
    };
    put(commonHeaders);
    put(request.headers);
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        platformRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    // The verb is the method's raw value as Latin-1 bytes.
    return URLRequest{platformRequest, rawValue(request.method).toLatin1(), request.body};
}
