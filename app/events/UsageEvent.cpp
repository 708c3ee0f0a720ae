/*
 * Maps app actions and errors onto a fixed set of analytics events. The error factories store the
 * error's description as the single value, and forError picks which of the three error kinds
 * applies. name() and properties() derive what gets reported from the kind and that value.
 */
#include "events/UsageEvent.h"

UsageEvent UsageEvent::generalError(const AppError& error) {
    // For example, generalError(unknown("x")) stores unknown("x") and is reported as ERROR with
    // that text under "error".
    return {Kind::GeneralError, error.description()};
}
UsageEvent UsageEvent::userError(const AppError& error) {
    return {Kind::UserError, error.description()};
}
UsageEvent UsageEvent::networkError(const AppError& error) {
    return {Kind::NetworkError, error.description()};
}
UsageEvent UsageEvent::screenShown(const QString& screenName) {
    return {Kind::ScreenShown, screenName};
}
UsageEvent UsageEvent::buttonTapped(const QString& buttonName) {
    return {Kind::ButtonTapped, buttonName};
}
UsageEvent UsageEvent::sourceImageSelected() {
    return {Kind::SourceImageSelected};
}
UsageEvent UsageEvent::targetImageSelected() {
    return {Kind::TargetImageSelected};
}
UsageEvent UsageEvent::targetVideoSelected() {
    return {Kind::TargetVideoSelected};
}
UsageEvent UsageEvent::swapStarted() {
    return {Kind::SwapStarted};
}
UsageEvent UsageEvent::swapFinished() {
    return {Kind::SwapFinished};
}

UsageEvent UsageEvent::forError(const AppError& error) {
    switch (error.kind()) {
    case AppError::Kind::NoResponse:
        return networkError(error);
    case AppError::Kind::FaceNotFound:
    case AppError::Kind::NotSupportedType:
    case AppError::Kind::SizeLimitExceeded:
        return userError(error);
    case AppError::Kind::AuthenticationFailed:
    case AppError::Kind::Unknown:
    case AppError::Kind::FsError:
    case AppError::Kind::Custom:
    case AppError::Kind::TaskNotFound:
    case AppError::Kind::SwapTaskFailed:
        break;
    }
    // Authentication, file system, custom, task and unknown errors all report as ERROR.
    return generalError(error);
}

QString UsageEvent::name() const {
    switch (m_kind) {
    case Kind::GeneralError:
        return QStringLiteral("ERROR");
    case Kind::UserError:
        return QStringLiteral("USER_ERROR");
    case Kind::NetworkError:
        return QStringLiteral("NETWORK_ERROR");
    case Kind::ScreenShown:
        return QStringLiteral("SCREEN_SHOWN");
    case Kind::ButtonTapped:
        return QStringLiteral("BUTTON_TAPPED");
    case Kind::SourceImageSelected:
        return QStringLiteral("SOURCE_IMAGE_SELECTED");
    case Kind::TargetImageSelected:
        return QStringLiteral("TARGET_IMAGE_SELECTED");
    case Kind::TargetVideoSelected:
        return QStringLiteral("TARGET_VIDEO_SELECTED");
    case Kind::SwapStarted:
        return QStringLiteral("SWAP_STARTED");
    case Kind::SwapFinished:
        return QStringLiteral("SWAP_FINISHED");
    }
    // Reached only with a value outside the enum.
    return {};
}

std::optional<QVariantMap> UsageEvent::properties() const {
    switch (m_kind) {
    case Kind::GeneralError:
    case Kind::UserError:
    case Kind::NetworkError:
        // All three error kinds use the same key "error", so only the event name tells them apart.
        return QVariantMap{{QStringLiteral("error"), m_value}};
    case Kind::ScreenShown:
        return QVariantMap{{QStringLiteral("Screen Name"), m_value}};
    case Kind::ButtonTapped:
        return QVariantMap{{QStringLiteral("Button Name"), m_value}};
    case Kind::SourceImageSelected:
    case Kind::TargetImageSelected:
    case Kind::TargetVideoSelected:
    case Kind::SwapStarted:
    case Kind::SwapFinished:
        break;
    }
    // Kinds without a value return nullopt rather than an empty map.
    return std::nullopt;
}
