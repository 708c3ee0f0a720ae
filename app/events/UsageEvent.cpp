#include "events/UsageEvent.h"

UsageEvent UsageEvent::generalError(const AppError& error) {
    return {Kind::generalError, error.description()};
}
UsageEvent UsageEvent::userError(const AppError& error) {
    return {Kind::userError, error.description()};
}
UsageEvent UsageEvent::networkError(const AppError& error) {
    return {Kind::networkError, error.description()};
}
UsageEvent UsageEvent::screenShown(const QString& screenName) {
    return {Kind::screenShown, screenName};
}
UsageEvent UsageEvent::buttonTapped(const QString& buttonName) {
    return {Kind::buttonTapped, buttonName};
}
UsageEvent UsageEvent::sourceImageSelected() {
    return {Kind::sourceImageSelected};
}
UsageEvent UsageEvent::targetImageSelected() {
    return {Kind::targetImageSelected};
}
UsageEvent UsageEvent::targetVideoSelected() {
    return {Kind::targetVideoSelected};
}
UsageEvent UsageEvent::swapStarted() {
    return {Kind::swapStarted};
}
UsageEvent UsageEvent::swapFinished() {
    return {Kind::swapFinished};
}

UsageEvent UsageEvent::forError(const AppError& error) {
    switch (error.kind()) {
    case AppError::Kind::noResponse:
        return networkError(error);
    case AppError::Kind::faceNotFound:
    case AppError::Kind::notSupportedType:
    case AppError::Kind::sizeLimitExceeded:
        return userError(error);
    case AppError::Kind::authenticationFailed:
    case AppError::Kind::unknown:
    case AppError::Kind::fsError:
    case AppError::Kind::custom:
    case AppError::Kind::taskNotFound:
    case AppError::Kind::swapTaskFailed:
        break;
    }
    return generalError(error);
}

QString UsageEvent::name() const {
    switch (m_kind) {
    case Kind::generalError:
        return QStringLiteral("ERROR");
    case Kind::userError:
        return QStringLiteral("USER_ERROR");
    case Kind::networkError:
        return QStringLiteral("NETWORK_ERROR");
    case Kind::screenShown:
        return QStringLiteral("SCREEN_SHOWN");
    case Kind::buttonTapped:
        return QStringLiteral("BUTTON_TAPPED");
    case Kind::sourceImageSelected:
        return QStringLiteral("SOURCE_IMAGE_SELECTED");
    case Kind::targetImageSelected:
        return QStringLiteral("TARGET_IMAGE_SELECTED");
    case Kind::targetVideoSelected:
        return QStringLiteral("TARGET_VIDEO_SELECTED");
    case Kind::swapStarted:
        return QStringLiteral("SWAP_STARTED");
    case Kind::swapFinished:
        return QStringLiteral("SWAP_FINISHED");
    }
    return {};
}

std::optional<QVariantMap> UsageEvent::properties() const {
    switch (m_kind) {
    case Kind::generalError:
    case Kind::userError:
    case Kind::networkError:
        return QVariantMap{{QStringLiteral("error"), m_value}};
    case Kind::screenShown:
        return QVariantMap{{QStringLiteral("Screen Name"), m_value}};
    case Kind::buttonTapped:
        return QVariantMap{{QStringLiteral("Button Name"), m_value}};
    case Kind::sourceImageSelected:
    case Kind::targetImageSelected:
    case Kind::targetVideoSelected:
    case Kind::swapStarted:
    case Kind::swapFinished:
        break;
    }
    return std::nullopt;
}
