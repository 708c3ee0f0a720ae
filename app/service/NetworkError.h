#pragma once

#include "service/Payloads.h"

#include <QString>
#include <optional>

// The transport's error (NetworkManager::Error): what can go wrong between sending a request
// and having a reply body in hand.
class NetworkError {
public:
    enum class Kind { NoResponse, BadResponse, DecodingError, UnknownError };

    static NetworkError noResponse(const QString& text);
    static NetworkError badResponse(int code, std::optional<APIErrorResponse> data);
    static NetworkError decodingError(const QString& text);
    static NetworkError unknownError();

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    int code() const { return m_code; }
    const std::optional<APIErrorResponse>& data() const { return m_data; }

    // Textual form: noResponse("..."), badResponse(code: 500, data: nil),
    // badResponse(code: 404, data: Optional(Pellora.APIErrorResponse(text: "Face not found"))),
    // decodingError("..."), unknownError.
    QString description() const;

    bool operator==(const NetworkError&) const = default;

private:
    NetworkError(Kind kind)
        : m_kind(kind) {}

    Kind m_kind;
    QString m_text;
    int m_code = 0;
    std::optional<APIErrorResponse> m_data;
};
