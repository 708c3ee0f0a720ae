/*
 * Small helpers for the screens: the package version text, a day title relative to now, and lookup
 * of compiled-in videos. Each one-argument overload only supplies the live dictionary or clock to
 * the two-argument one, which tests can call directly.
 */
#include "theme/Helpers.h"

#include "platform/Bundle.h"
#include "platform/ResourceFiles.h"

#include <QFile>
#include <QLocale>

std::optional<QString> fullVersion() {
    return fullVersion(Bundle::infoDictionary());
}

std::optional<QString> fullVersion(const std::optional<QVariantMap>& info) {
    if (!info)
        return std::nullopt;
    const QVariant shortVersion = info->value(QStringLiteral("CFBundleShortVersionString"));
    const QVariant build = info->value(QStringLiteral("CFBundleVersion"));
    // Both keys must already hold text. A value of another type, such as a number, gives no
    // version rather than a converted one. For example, "1.4" and "12" give "1.4.12".
    if (shortVersion.typeId() != QMetaType::QString || build.typeId() != QMetaType::QString)
        return std::nullopt;
    return shortVersion.toString() + u'.' + build.toString();
}

QString dayLabel(const QDateTime& date) {
    return dayLabel(date, QDateTime::currentDateTime());
}

QString dayLabel(const QDateTime& date, const QDateTime& now) {
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return qtTrId("today");
    // Local calendar days are compared, so on January 1 the previous December 31 shows as
    // yesterday.
    if (day == today.addDays(-1))
        return qtTrId("yesterday");
    const QString format =
        day.year() == today.year() ? QStringLiteral("MMMM d") : QStringLiteral("MMMM d, yyyy");
    return QLocale().toString(day, format);
}

std::optional<QUrl> findResourceVideo(const QString& name) {
    const QString path = QStringLiteral(":/videos/") + name + QStringLiteral(".mp4");
    if (!QFile::exists(path))
        return std::nullopt;
    // For example, ":/videos/intro_1.mp4" becomes "qrc:/videos/intro_1.mp4".
    return QUrl(QStringLiteral("qrc") + path);
}

QUrl resourceVideoURL(const QString& name) {
    const auto url = findResourceVideo(name);
    if (!url)
        qFatal("The video %s.mp4 is missing from the application package", qPrintable(name));
    // A file the player opens as it is; the resource itself only when no copy can be kept.
    return cachedResourceFile(QLatin1Char(':') + url->path()).value_or(*url);
}
