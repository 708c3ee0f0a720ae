#pragma once

#include <QMetaType>
#include <QString>
#include <utility>

class NetworkError;

// The one error type that leaves the service client, the history store and the media picker.
// A value: copy it, compare it, return it inside std::expected.
class AppError {
public:
    enum class Kind {
        AuthenticationFailed,
        NotSupportedType,
        Unknown,
        FsError,
        Custom,
        SizeLimitExceeded,
        FaceNotFound,
        NoResponse,
        TaskNotFound,
        SwapTaskFailed,
    };

    static AppError authenticationFailed(const QString& text);
    static AppError notSupportedType(const QString& extension);
    static AppError unknown(const QString& text);
    static AppError fsError(const QString& text);
    static AppError custom(const QString& text);
    static AppError sizeLimitExceeded(int mebibytes);
    static AppError faceNotFound();
    static AppError noResponse();
    static AppError taskNotFound();
    static AppError swapTaskFailed();

    // noResponse -> noResponse; badResponse with body text exactly "Face not found" ->
    // faceNotFound; anything else -> unknown(textual form of the transport error).
    static AppError fromNetworkError(const NetworkError& error);

    Kind kind() const { return m_kind; }
    // The text payload (empty for cases without one) and the integer payload of sizeLimitExceeded.
    const QString& text() const { return m_text; }
    int number() const { return m_number; }

    // Body of the error box, looked up in the localisation table.
    QString message() const;
    // Textual form, as diagnostics and usage events carry it: faceNotFound, unknown("..."),
    // sizeLimitExceeded(30).
    QString description() const;
    // The case name alone: "unknown", "faceNotFound", ...
    static QString caseName(Kind kind);

    bool operator==(const AppError&) const = default;

private:
    AppError(Kind kind, QString text = {}, int number = 0)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_number(number) {}

    Kind m_kind;
    QString m_text;
    int m_number = 0;
};

Q_DECLARE_METATYPE(AppError)
