#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

namespace TestEnvironment {

void name(const QString& applicationName, bool testMode) {
    QStandardPaths::setTestModeEnabled(testMode);
    QCoreApplication::setOrganizationName(QStringLiteral("PelloraTests"));
    QCoreApplication::setApplicationName(applicationName);
}

void redirectSettings(const QString& folder) {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    // Code that names the native format explicitly lands in the same folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

} // namespace TestEnvironment
