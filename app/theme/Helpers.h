#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

// "<CFBundleShortVersionString>.<CFBundleVersion>" of the package's Info.plist; absent when the
// dictionary or either key is missing or not text.
std::optional<QString> fullVersion();
std::optional<QString> fullVersion(const std::optional<QVariantMap>& info);

// The history section title for a day: "today", "yesterday" (localised), else "MMMM d" this
// year or "MMMM d, yyyy" another year, in the default locale. Main thread only.
QString dayLabel(const QDateTime& date);
QString dayLabel(const QDateTime& date, const QDateTime& now);

// The packaged video "<name>.mp4" as a file the player can open (a copy kept in the app's cache
// folder); a missing one is a packaging fault that stops the program.
QUrl resourceVideoURL(const QString& name);
// The lookup behind it, without the stop: compiled-in resources under ":/videos".
std::optional<QUrl> findResourceVideo(const QString& name);
