/*
 * Builds NetworkError values through named factories, each of which sets only the members of its
 * kind. It also renders the textual form, quoting texts through quotedText.
 */
#include "service/NetworkError.h"

#include "errors/TextualForm.h"

NetworkError NetworkError::noResponse(const QString& text) {
    NetworkError error(Kind::NoResponse);
    error.m_text = text;
    return error;
}

NetworkError NetworkError::badResponse(int code, std::optional<APIErrorResponse> data) {
    NetworkError error(Kind::BadResponse);
    error.m_code = code;
    error.m_data = std::move(data);
    return error;
}

NetworkError NetworkError::decodingError(const QString& text) {
    NetworkError error(Kind::DecodingError);
    error.m_text = text;
    return error;
}

NetworkError NetworkError::unknownError() {
    return NetworkError(Kind::UnknownError);
}

QString NetworkError::description() const {
    switch (m_kind) {
    case Kind::NoResponse:
        return QStringLiteral("noResponse(%1)").arg(quotedText(m_text));
    case Kind::BadResponse: {
        // A reply whose error body did not decode prints its data as nil; otherwise the decoded
        // text is quoted inside the Optional wrapper.
        const QString data = m_data ? QStringLiteral("Optional(Pellora.APIErrorResponse(text: %1))")
                                          .arg(quotedText(m_data->text))
                                    : QStringLiteral("nil");
        return QStringLiteral("badResponse(code: %1, data: %2)").arg(m_code).arg(data);
    }
    case Kind::DecodingError:
        return QStringLiteral("decodingError(%1)").arg(quotedText(m_text));
    case Kind::UnknownError:
        break;
    }
    // UnknownError breaks out of the switch to reach this return, which also gives every path of
    // the function a value.
    return QStringLiteral("unknownError");
}
