#include "platform/FFmpegLibrary.h"

#include "screens/history/FrameReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(ffmpegLog, PELLORA_BUNDLE_ID ".ffmpeg")

using OpenFrameReader = FrameReader* (*)(const QString&);

struct Loaded {
    OpenFrameReader openFrameReader = nullptr;
};

// An installed program finds the library under its library folder (lib/pellora), wherever the
// prefix is; a build folder's programs (the app, its tests and benches) where it was built.
QString libraryPath() {
    const QString installed = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                                  .filePath(QStringLiteral(PELLORA_FFMPEG_INSTALLED_PATH)));
    if (QFileInfo::exists(installed))
        return installed;
    return QStringLiteral(PELLORA_FFMPEG_BUILD_PATH);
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
