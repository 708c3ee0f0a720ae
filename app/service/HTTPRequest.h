#pragma once

#include "service/Endpoint.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

class FormData;

// A request to the service, built up before the network manager sends it.
class HTTPRequest {
public:
    HTTPRequest(Endpoint endpoint, HTTPMethod method)
        : endpoint(std::move(endpoint))
        , method(method) {}

    Endpoint endpoint;
    HTTPMethod method;
    QMap<QString, QString> headers;
    QVariantMap query; // each value is sent as its textual form (an integer as its digits)
    std::optional<QByteArray> body;

    // Takes the form's bytes as the body and sets "Content-Type" to multipart with its boundary
    // (replacing an earlier "Content-Type"). Add every part to the form first.
    HTTPRequest& setBody(const FormData& form);
};

// The platform request for an HTTPRequest: the address (base + urlPath, or the `Path` payload),
// the query merged after existing items, the 60 s timeout, headers merged with the common ones
// (the request's own win), and the body.
struct URLRequest {
    QNetworkRequest request;
    QByteArray verb;
    std::optional<QByteArray> body;
};

QUrl endpointURL(const Endpoint& endpoint, const QUrl& baseURL);
URLRequest makeURLRequest(const HTTPRequest& request, const QUrl& baseURL,
                          const QMap<QString, QString>& commonHeaders);
