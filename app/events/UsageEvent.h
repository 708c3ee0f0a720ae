#pragma once

#include "errors/AppError.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// What the app reports about its use: a closed set of events, each with a fixed name and at
// most one property.
class UsageEvent {
public:
    enum class Kind {
        GeneralError,
        UserError,
        NetworkError,
        ScreenShown,
        ButtonTapped,
        SourceImageSelected,
        TargetImageSelected,
        TargetVideoSelected,
        SwapStarted,
        SwapFinished,
    };

    static UsageEvent generalError(const AppError& error);
    static UsageEvent userError(const AppError& error);
    static UsageEvent networkError(const AppError& error);
    static UsageEvent screenShown(const QString& screenName);
    static UsageEvent buttonTapped(const QString& buttonName);
    static UsageEvent sourceImageSelected();
    static UsageEvent targetImageSelected();
    static UsageEvent targetVideoSelected();
    static UsageEvent swapStarted();
    static UsageEvent swapFinished();

    // The event an error is reported under: unreachable service as a network error, the
    // user's own doing (no face, wrong type, too big) as a user error, the rest as general.
    static UsageEvent forError(const AppError& error);

    Kind kind() const { return m_kind; }
    // "ERROR", "USER_ERROR", ..., "SWAP_FINISHED".
    QString name() const;
    // The one property, or nothing at all (never an empty map).
    std::optional<QVariantMap> properties() const;

    bool operator==(const UsageEvent&) const = default;

private:
    UsageEvent(Kind kind, QString value = {})
        : m_kind(kind)
        , m_value(std::move(value)) {}

    Kind m_kind;
    QString m_value; // the error's textual form, or the screen or button name
};
