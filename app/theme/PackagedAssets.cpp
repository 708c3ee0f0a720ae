/*
 * Checks the compiled-in logo and three named videos and lists the relative paths of those absent.
 * requirePackagedAssets turns a non-empty list into one fatal stop that names them all.
 */
#include "theme/PackagedAssets.h"

#include "theme/Helpers.h"

#include <QFile>

QStringList missingPackagedAssets() {
    QStringList missing;
    if (!QFile::exists(QStringLiteral(":/logo/logo.svg")))
        missing << QStringLiteral("logo/logo.svg");
    // Goes through findResourceVideo, so the check uses the same path that playback looks up.
    for (const char* video : {"splash_screen_video", "intro_1", "intro_2"}) {
        if (!findResourceVideo(QString::fromLatin1(video)))
            missing << QStringLiteral("videos/%1.mp4").arg(QString::fromLatin1(video));
    }
    return missing;
}

void requirePackagedAssets() {
    const QStringList missing = missingPackagedAssets();
    if (!missing.isEmpty())
        qFatal("The application package is incomplete: %s missing",
               qPrintable(missing.join(QStringLiteral(", "))));
}
