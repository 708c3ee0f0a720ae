/*
 * Finds the application package folder and reads resources from it. directory() tries, in this
 * order: the override set for the process, the PELLORA_BUNDLE_DIR variable, a folder beside the
 * program, and an installed folder. The resource and Info lookups resolve their paths through it
 * on every call.
 */
#include "platform/Bundle.h"

#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {

// Guards the override, which may be set and read from different threads.
QMutex overrideMutex;
QString overrideDirectory;

} // namespace

QString Bundle::directory() {
    {
        QMutexLocker lock(&overrideMutex);
        if (!overrideDirectory.isEmpty())
            return overrideDirectory;
    }
    // The variable is read on each call, not cached.
    const QString fromEnvironment = qEnvironmentVariable("PELLORA_BUNDLE_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // A build folder keeps the package beside the program; an installed program finds it under
    // the data folder (share/pellora), wherever the prefix is.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString beside = programFolder.filePath(QStringLiteral(PELLORA_BUNDLE_DIR_NAME));
    if (QFileInfo(beside).isDir())
        return beside;
    const QString installed =
        QDir::cleanPath(programFolder.filePath(QStringLiteral(PELLORA_INSTALLED_BUNDLE_PATH)));
    if (QFileInfo(installed).isDir())
        return installed;
    // When neither folder exists, the path beside the program is still returned, so lookups in it
    // fail as missing files.
    return beside;
}

void Bundle::setDirectory(const QString& directory) {
    QMutexLocker lock(&overrideMutex);
    overrideDirectory = directory;
}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type) {
    const QString path = QDir(directory()).filePath(name + u'.' + type);
    // A folder with that name does not count as a resource.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QVariantMap> Bundle::infoDictionary() {
    const auto path = pathForResource(QStringLiteral("Info"), QStringLiteral("plist"));
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parsePropertyListDictionary(file.readAll());
}
