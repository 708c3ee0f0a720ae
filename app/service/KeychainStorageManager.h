#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <expected>
#include <optional>

// The access token's home: one text item under "token" in the platform's secure store, scoped
// to the bundle identifier. Never falls back to storing secrets in plain text.
class KeychainStorageManager {
public:
    struct Error {
        enum class Kind { Write, Read };
        Kind kind;
        QString text; // the secure store's description of what went wrong

        bool operator==(const Error&) const = default;
    };

    // `serviceName` scopes every item; the shared instance uses the bundle identifier.
    explicit KeychainStorageManager(QString serviceName = QStringLiteral(PELLORA_BUNDLE_ID));

    static KeychainStorageManager& shared();

    const QString& serviceName() const { return m_serviceName; }

    // The stored text, nothing when there is no item, or a `Read` error.
    QCoro::Task<std::expected<std::optional<QString>, Error>> get(QString key) const;
    // Creates or replaces the item; a failure is a `Write` error.
    QCoro::Task<std::expected<void, Error>> set(QString key, QString value) const;

private:
    QString m_serviceName;
};
