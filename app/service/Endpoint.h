#pragma once

#include <QString>
#include <optional>

// The service's endpoints; `path` carries a complete absolute address instead.
class Endpoint {
public:
    enum class Kind {
        generateToken,
        sourceFaces,
        uploadSource,
        uploadTargetImage,
        uploadTargetVideo,
        deleteContent,
        swap,
        checkStatus,
        getResult,
        path,
    };

    Endpoint(Kind kind)
        : m_kind(kind) {} // NOLINT: implicit on purpose, Endpoint(Endpoint::Kind::swap)
    static Endpoint path(const QString& address);

    Kind kind() const { return m_kind; }
    // "/sign_up_mobile", ..., or the payload of `path` unchanged.
    QString urlPath() const;

    bool operator==(const Endpoint&) const = default;

private:
    Kind m_kind;
    QString m_path;
};

enum class HTTPMethod { GET, POST, PUT, DELETE };

QString rawValue(HTTPMethod method);
// Exactly "GET", "POST", "PUT" or "DELETE"; anything else gives nothing.
std::optional<HTTPMethod> httpMethodFromRaw(const QString& text);
