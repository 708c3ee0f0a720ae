#pragma once

#include <QString>
#include <optional>

// The service's endpoints; `Path` carries a complete absolute address instead.
class Endpoint {
public:
    enum class Kind {
        GenerateToken,
        SourceFaces,
        UploadSource,
        UploadTargetImage,
        UploadTargetVideo,
        DeleteContent,
        Swap,
        CheckStatus,
        GetResult,
        Path,
    };

    Endpoint(Kind kind)
        : m_kind(kind) {} // NOLINT: implicit on purpose, Endpoint(Endpoint::Kind::Swap)
    static Endpoint path(const QString& address);

    Kind kind() const { return m_kind; }
    // "/sign_up_mobile", ..., or the payload of `Path` unchanged.
    QString urlPath() const;

    bool operator==(const Endpoint&) const = default;

private:
    Kind m_kind;
    QString m_path;
};

enum class HTTPMethod { Get, Post, Put, Delete };

QString rawValue(HTTPMethod method);
// Exactly "GET", "POST", "PUT" or "DELETE"; anything else gives nothing.
std::optional<HTTPMethod> httpMethodFromRaw(const QString& text);
