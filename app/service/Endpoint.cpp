/*
 * Maps endpoint kinds to their fixed URL paths and converts HTTP methods to and from their
 * upper-case names. A Path endpoint returns the address stored by Endpoint::path instead of a
 * fixed path.
 */
#include "service/Endpoint.h"

// The address is stored unchanged; every other kind leaves m_path empty.
Endpoint Endpoint::path(const QString& address) {
    Endpoint endpoint(Kind::Path);
    endpoint.m_path = address;
    return endpoint;
}

QString Endpoint::urlPath() const {
    switch (m_kind) {
    case Kind::GenerateToken:
        return QStringLiteral("/sign_up_mobile");
    case Kind::SourceFaces:
        return QStringLiteral("/get_source_faces");
    case Kind::UploadSource:
        return QStringLiteral("/upload_source_image");
    case Kind::UploadTargetImage:
        return QStringLiteral("/upload_target_image");
    case Kind::UploadTargetVideo:
        return QStringLiteral("/upload_target_video");
    case Kind::DeleteContent:
        return QStringLiteral("/delete_content");
    case Kind::Swap:
        return QStringLiteral("/start_swap");
    case Kind::CheckStatus:
        return QStringLiteral("/check_status");
    case Kind::GetResult:
        return QStringLiteral("/get_result");
    case Kind::Path:
        break;
    }
    // Reached only for Path, whose case breaks out of the switch.
    return m_path;
}

// Delete breaks to the shared return, so any value outside the listed cases also yields "DELETE".
QString rawValue(HTTPMethod method) {
    switch (method) {
    case HTTPMethod::Get:
        return QStringLiteral("GET");
    case HTTPMethod::Post:
        return QStringLiteral("POST");
    case HTTPMethod::Put:
        return QStringLiteral("PUT");
    case HTTPMethod::Delete:
        break;
    }
    return QStringLiteral("DELETE");
}

// Compares against each method's raw name exactly and case-sensitively, so "get" gives nothing.
std::optional<HTTPMethod> httpMethodFromRaw(const QString& text) {
    for (const HTTPMethod method :
         {HTTPMethod::Get, HTTPMethod::Post, HTTPMethod::Put, HTTPMethod::Delete}) {
        if (rawValue(method) == text)
            return method;
    }
    return std::nullopt;
}
