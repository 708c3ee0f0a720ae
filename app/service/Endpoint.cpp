#include "service/Endpoint.h"

Endpoint Endpoint::path(const QString& address) {
    Endpoint endpoint(Kind::path);
    endpoint.m_path = address;
    return endpoint;
}

QString Endpoint::urlPath() const {
    switch (m_kind) {
    case Kind::generateToken:
        return QStringLiteral("/sign_up_mobile");
    case Kind::sourceFaces:
        return QStringLiteral("/get_source_faces");
    case Kind::uploadSource:
        return QStringLiteral("/upload_source_image");
    case Kind::uploadTargetImage:
        return QStringLiteral("/upload_target_image");
    case Kind::uploadTargetVideo:
        return QStringLiteral("/upload_target_video");
    case Kind::deleteContent:
        return QStringLiteral("/delete_content");
    case Kind::swap:
        return QStringLiteral("/start_swap");
    case Kind::checkStatus:
        return QStringLiteral("/check_status");
    case Kind::getResult:
        return QStringLiteral("/get_result");
    case Kind::path:
        break;
    }
    return m_path;
}

QString rawValue(HTTPMethod method) {
    switch (method) {
    case HTTPMethod::GET:
        return QStringLiteral("GET");
    case HTTPMethod::POST:
        return QStringLiteral("POST");
    case HTTPMethod::PUT:
        return QStringLiteral("PUT");
    case HTTPMethod::DELETE:
        break;
    }
    return QStringLiteral("DELETE");
}

std::optional<HTTPMethod> httpMethodFromRaw(const QString& text) {
    for (const HTTPMethod method :
         {HTTPMethod::GET, HTTPMethod::POST, HTTPMethod::PUT, HTTPMethod::DELETE}) {
        if (rawValue(method) == text)
            return method;
    }
    return std::nullopt;
}
