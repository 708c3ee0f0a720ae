#include "errors/AppError.h"

#include "errors/TextualForm.h"
#include "service/NetworkError.h"

AppError AppError::authenticationFailed(const QString& text) {
    return {Kind::authenticationFailed, text};
}
AppError AppError::notSupportedType(const QString& extension) {
    return {Kind::notSupportedType, extension};
}
AppError AppError::unknown(const QString& text) {
    return {Kind::unknown, text};
}
AppError AppError::fsError(const QString& text) {
    return {Kind::fsError, text};
}
AppError AppError::custom(const QString& text) {
    return {Kind::custom, text};
}
AppError AppError::sizeLimitExceeded(int mebibytes) {
    return {Kind::sizeLimitExceeded, {}, mebibytes};
}
AppError AppError::faceNotFound() {
    return {Kind::faceNotFound};
}
AppError AppError::noResponse() {
    return {Kind::noResponse};
}
AppError AppError::taskNotFound() {
    return {Kind::taskNotFound};
}
AppError AppError::swapTaskFailed() {
    return {Kind::swapTaskFailed};
}

AppError AppError::fromNetworkError(const NetworkError& error) {
    switch (error.kind()) {
    case NetworkError::Kind::noResponse:
        return noResponse();
    case NetworkError::Kind::badResponse:
        if (error.data() && error.data()->text == QLatin1String("Face not found"))
            return faceNotFound();
        break;
    case NetworkError::Kind::decodingError:
    case NetworkError::Kind::unknownError:
        break;
    }
    return unknown(error.description());
}

QString AppError::message() const {
    switch (m_kind) {
    case Kind::notSupportedType:
        return qtTrId("fileTypeError").arg(m_text);
    case Kind::sizeLimitExceeded:
        return qtTrId("sizeError").arg(QString::number(m_number));
    case Kind::faceNotFound:
        return qtTrId("faceNotFound");
    case Kind::noResponse:
        return qtTrId("failedProcess");
    case Kind::authenticationFailed:
    case Kind::unknown:
    case Kind::fsError:
    case Kind::custom:
    case Kind::taskNotFound:
    case Kind::swapTaskFailed:
        break;
    }
    return qtTrId("error");
}

QString AppError::caseName(Kind kind) {
    switch (kind) {
    case Kind::authenticationFailed:
        return QStringLiteral("authenticationFailed");
    case Kind::notSupportedType:
        return QStringLiteral("notSupportedType");
    case Kind::unknown:
        return QStringLiteral("unknown");
    case Kind::fsError:
        return QStringLiteral("fsError");
    case Kind::custom:
        return QStringLiteral("custom");
    case Kind::sizeLimitExceeded:
        return QStringLiteral("sizeLimitExceeded");
    case Kind::faceNotFound:
        return QStringLiteral("faceNotFound");
    case Kind::noResponse:
        return QStringLiteral("noResponse");
    case Kind::taskNotFound:
        return QStringLiteral("taskNotFound");
    case Kind::swapTaskFailed:
        return QStringLiteral("swapTaskFailed");
    }
    return {};
}

QString AppError::description() const {
    const QString name = caseName(m_kind);
    switch (m_kind) {
    case Kind::authenticationFailed:
    case Kind::notSupportedType:
    case Kind::unknown:
    case Kind::fsError:
    case Kind::custom:
        return name + u'(' + quotedText(m_text) + u')';
    case Kind::sizeLimitExceeded:
        return name + u'(' + QString::number(m_number) + u')';
    case Kind::faceNotFound:
    case Kind::noResponse:
    case Kind::taskNotFound:
    case Kind::swapTaskFailed:
        break;
    }
    return name;
}
