#include "platform/FFmpegLibrary.h"

#include "screens/history/FrameReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(ffmpegLog, PELLORA_BUNDLE_ID ".ffmpeg")

using OpenFrameReader = FrameReader* (*)(const QString&);

struct Loaded {
    OpenFrameReader openFrameReader = nullptr;
};

// A program of the build folder (the app, its tests and benches) loads the library where it was
// built; any other, an installed one, only from its own library folder (lib/pellora), wherever the
// prefix is. An installed app never falls back to the build machine's path: whoever could create
// that path on this machine would have their code loaded.
QString libraryPath() {
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const QString buildTree = QDir::cleanPath(QStringLiteral(PELLORA_BUILD_TREE));
    if (program == buildTree || program.startsWith(buildTree + QLatin1Char('/')))
        return QStringLiteral(PELLORA_FFMPEG_BUILD_PATH);
    return QDir::cleanPath(
        QDir(program).filePath(QStringLiteral(PELLORA_FFMPEG_INSTALLED_PATH)));
}

const Loaded& loaded() {
    static const Loaded library = [] {
        Loaded result;
        QLibrary module(libraryPath());
        if (!module.load()) {
            qCWarning(ffmpegLog) << "cannot load the video decoder:" << module.errorString();
            return result;
        }
        if (auto quietLog = reinterpret_cast<void (*)()>(module.resolve("pelloraQuietLog")))
            quietLog();
        result.openFrameReader =
            reinterpret_cast<OpenFrameReader>(module.resolve("pelloraOpenFrameReader"));
        return result;
    }();
    return library;
}

} // namespace

namespace FFmpegLibrary {

bool load() {
    return loaded().openFrameReader != nullptr;
}

std::unique_ptr<FrameReader> openFrameReader(const QString& path) {
    const auto open = loaded().openFrameReader;
    return std::unique_ptr<FrameReader>(open ? open(path) : nullptr);
}

} // namespace FFmpegLibrary
