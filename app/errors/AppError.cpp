/*
 * Builds the app's error values and renders them in two forms. The factories fill up to three
 * slots: a kind, a text and a number. fromNetworkError folds transport failures into the same set.
 * message() chooses the localised text the user sees, and description() gives the diagnostic form:
 * the case name from caseName, plus the payload run through quotedText.
 */
#include "errors/AppError.h"

#include "errors/TextualForm.h"
#include "service/NetworkError.h"

AppError AppError::authenticationFailed(const QString& text) {
    return {Kind::AuthenticationFailed, text};
}
AppError AppError::notSupportedType(const QString& extension) {
    return {Kind::NotSupportedType, extension};
}
AppError AppError::unknown(const QString& text) {
    return {Kind::Unknown, text};
}
AppError AppError::fsError(const QString& text) {
    return {Kind::FsError, text};
}
AppError AppError::custom(const QString& text) {
    return {Kind::Custom, text};
}
AppError AppError::sizeLimitExceeded(int mebibytes) {
    // The text stays empty and only the number carries the payload, so sizeLimitExceeded(30)
    // describes as sizeLimitExceeded(30) and fills the localised "sizeError" with 30.
    return {Kind::SizeLimitExceeded, {}, mebibytes};
}
AppError AppError::faceNotFound() {
    return {Kind::FaceNotFound};
}
AppError AppError::noResponse() {
    return {Kind::NoResponse};
}
AppError AppError::taskNotFound() {
    return {Kind::TaskNotFound};
}
AppError AppError::swapTaskFailed() {
    return {Kind::SwapTaskFailed};
}

AppError AppError::fromNetworkError(const NetworkError& error) {
    switch (error.kind()) {
    case NetworkError::Kind::NoResponse:
        return noResponse();
    case NetworkError::Kind::BadResponse:
        // Only a bad response whose decoded body text matches exactly, case included, becomes
        // faceNotFound. A missing body or any other text breaks out and ends as unknown.
        if (error.data() && error.data()->text == QLatin1String("Face not found"))
            return faceNotFound();
        break;
    case NetworkError::Kind::DecodingError:
    case NetworkError::Kind::UnknownError:
        break;
    }
    // Reached by a BadResponse without that text, by DecodingError and by UnknownError. The
    // transport error's own description becomes the text payload.
    return unknown(error.description());
}

QString AppError::message() const {
    switch (m_kind) {
    case Kind::NotSupportedType:
        return qtTrId("fileTypeError").arg(m_text);
    case Kind::SizeLimitExceeded:
        return qtTrId("sizeError").arg(QString::number(m_number));
    case Kind::FaceNotFound:
        return qtTrId("faceNotFound");
    case Kind::NoResponse:
        return qtTrId("failedProcess");
    case Kind::AuthenticationFailed:
    case Kind::Unknown:
    case Kind::FsError:
    case Kind::Custom:
    case Kind::TaskNotFound:
    case Kind::SwapTaskFailed:
        break;
    }
    // Kinds without a string of their own share the generic localised "error", so their text
    // payload never reaches the user through message().
    return qtTrId("error");
}

QString AppError::caseName(Kind kind) {
    switch (kind) {
    case Kind::AuthenticationFailed:
        return QStringLiteral("authenticationFailed");
    case Kind::NotSupportedType:
        return QStringLiteral("notSupportedType");
    case Kind::Unknown:
        return QStringLiteral("unknown");
    case Kind::FsError:
        return QStringLiteral("fsError");
    case Kind::Custom:
        return QStringLiteral("custom");
    case Kind::SizeLimitExceeded:
        return QStringLiteral("sizeLimitExceeded");
    case Kind::FaceNotFound:
        return QStringLiteral("faceNotFound");
    case Kind::NoResponse:
        return QStringLiteral("noResponse");
    case Kind::TaskNotFound:
        return QStringLiteral("taskNotFound");
    case Kind::SwapTaskFailed:
        return QStringLiteral("swapTaskFailed");
    }
    // Reached only with a value outside the enum, and gives an empty name.
    return {};
}

QString AppError::description() const {
    const QString name = caseName(m_kind);
    switch (m_kind) {
    case Kind::AuthenticationFailed:
    case Kind::NotSupportedType:
    case Kind::Unknown:
    case Kind::FsError:
    case Kind::Custom:
        // The text is quoted and escaped, so unknown with the text a"b describes as
        // unknown("a\"b"), and an empty text as unknown("").
        return name + u'(' + quotedText(m_text) + u')';
    case Kind::SizeLimitExceeded:
        return name + u'(' + QString::number(m_number) + u')';
    case Kind::FaceNotFound:
    case Kind::NoResponse:
    case Kind::TaskNotFound:
    case Kind::SwapTaskFailed:
        break;
    }
    // Kinds with no payload print just the case name, for example faceNotFound.
    return name;
}
