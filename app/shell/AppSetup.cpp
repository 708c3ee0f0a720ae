#include "shell/AppSetup.h"

#include "shell/Localisation.h"
#include "theme/Fonts.h"
#include "theme/PackagedAssets.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace AppSetup {

void prepare(QCoreApplication& application) {
    // GStreamer freezes now and then under Xvfb; the ffmpeg backend plays our muted videos. The
    // backend is read on first use, so this holds as long as no player exists yet.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // The FFmpeg backend reports its search for a hardware decoder (absent on most desktops)
    // as untagged debug lines and through FFmpeg's log; players report their own failures, so
    // both stay quiet unless QT_LOGGING_RULES asks for them (FFmpeg's log once the app's FFmpeg
    // is loaded, before the first player: FFmpegLibrary).
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    installLocalisation(application);
    if (!installFonts())
        qFatal("The application package is incomplete: a font is missing");
    requirePackagedAssets();
}

} // namespace AppSetup
