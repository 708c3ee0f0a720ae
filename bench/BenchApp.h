#pragma once

// What every bench of the app starts with, after its session (BenchSession.h): a user of its
// own, the application named and prepared as the app's main() prepares it, and the app's package.

#include "platform/Bundle.h"
#include "shell/AppSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace pellora::bench {

// A throwaway user: this process's settings and data (and a child's, which inherits them) in a
// temporary folder, removed with this object. Made before the application, so that nothing has
// read a standard location yet.
class ThrowawayHome {
public:
    // The cache, compiled shaders among it: the throwaway user's, cold at each start, or the
    // real user's, warm from earlier runs as an app's is after its first.
    enum class Cache { Cold, Warm };

    explicit ThrowawayHome(Cache cache = Cache::Cold) {
        qputenv("XDG_CONFIG_HOME", filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", filePath(QStringLiteral("data")).toUtf8());
        if (cache == Cache::Cold)
            qputenv("XDG_CACHE_HOME", filePath(QStringLiteral("cache")).toUtf8());
    }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// The application under the bench's own name, then the app's own start (texts, fonts, assets,
// media backend). The figures only: the app's request log stays quiet.
inline void prepareApplication(QCoreApplication& application, const QString& benchName) {
    QCoreApplication::setOrganizationName(QStringLiteral("PelloraBench"));
    QCoreApplication::setApplicationName(benchName);
    AppSetup::prepare(application);
    QLoggingCategory::setFilterRules(QStringLiteral(
        "default.debug=false\ncom.pellora.*.debug=false\ncom.pellora.*.info=false"));
}

// The package this build wrote, unless PELLORA_BUNDLE_DIR names another.
inline void useBuildBundle() {
    if (qEnvironmentVariableIsEmpty("PELLORA_BUNDLE_DIR"))
        Bundle::setDirectory(QStringLiteral(PELLORA_BUNDLE_DIR_DEFAULT));
}

// A package in the throwaway home pointed at `service` (this build's package gives the rest),
// used from now on.
inline bool useBundleFor(const ThrowawayHome& home, const QUrl& service) {
    const QDir dir(home.filePath(QStringLiteral("Pellora.bundle")));
    dir.mkpath(QStringLiteral("."));
    const QString base = service.toString();
    QFile config(dir.filePath(QStringLiteral("Config.plist")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>API_BASE_URL</key><string>%1</string><key>TERMS_URL</key><string>%1/terms</string>"
        "<key>PRIVACY_URL</key><string>%1/privacy</string><key>ANALYTICS_URL</key><string></string>"
        "</dict></plist>\n").arg(base).toUtf8());
    config.close();
    if (!QFile::copy(QStringLiteral(PELLORA_BUNDLE_DIR_DEFAULT "/Info.plist"),
                     dir.filePath(QStringLiteral("Info.plist"))))
        return false;
    Bundle::setDirectory(dir.path());
    return true;
}

} // namespace pellora::bench
