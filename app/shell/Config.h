#pragma once

#include <QString>
#include <QUrl>
#include <expected>
#include <optional>

// The read-only configuration record, read once from "Config.plist" in the main bundle.
struct Config {
    QUrl API_BASE_URL;
    QUrl TERMS_URL;
    QUrl PRIVACY_URL;
    QString ANALYTICS_API_KEY;         // compiled in: 32 lower-case hex characters
    std::optional<QUrl> ANALYTICS_URL; // optional "ANALYTICS_URL": the usage-event collector

    // The one instance, built on first access from any thread; a missing or malformed file stops
    // the process with the fatal message of load().
    static const Config& shared();

    // Builds a record from a property-list file; the error is the fatal message. Keys of
    // `userPlistPath`, when that file exists, take the place of the package's; `service`, when
    // given, takes the place of API_BASE_URL.
    static std::expected<Config, QString> load(const QString& plistPath,
                                               const QString& userPlistPath = {},
                                               const QUrl& service = {});

    // The user's own overrides: "pellora/Config.plist" in the user's configuration folder.
    static QString userPlistPath();
    // The service named on the command line; set before the first use of shared().
    static void setService(const QUrl& service);
};
