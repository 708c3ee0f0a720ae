/*
 * Registers the three packaged fonts with Qt's font database on the first call only, through a
 * static initialised by a lambda. Every call returns that first result, false if any file failed,
 * with each failure logged.
 */
#include "theme/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

bool installFonts() {
    static const bool installed = [] {
        const QStringList files{QStringLiteral(":/fonts/Bungee-Regular.ttf"),
                                QStringLiteral(":/fonts/Inter-Regular.otf"),
                                QStringLiteral(":/fonts/Inter-SemiBold.otf")};
        bool all = true;
        for (const QString& file : files) {
            if (QFontDatabase::addApplicationFont(file) < 0) {
                qCritical("The font %s is missing from the application package", qPrintable(file));
                all = false;
            }
        }
        return all;
    }();
    return installed;
}
