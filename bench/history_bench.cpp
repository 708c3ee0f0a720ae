// Opens the history screen over 500 swaps (pictures and videos spread over 50 days) in a window
// already shown and prints the time to the first frame that shows the grid, the time until the
// pictures on screen are drawn, and the memory the screen adds to the window's: right away, with
// the pictures drawn, and after scrolling through the whole history.
//   history_bench [swaps] [--pictures-only] [--shot FILE]
//   (on a virtual screen of its own when there is no display; --shot saves the first screen,
//   videos playing, as a picture)
#include "BenchApp.h"
#include "BenchSession.h"
#include "navigation/Router.h"
#include "storage/FSManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

using namespace pellora::bench;

namespace {

// Resident and peak memory of this process, in MiB.
double statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// A result picture as the service returns them: 1080 by 1350, with detail so it compresses
// like a photo.
bool writePicture(const QString& path) {
    QImage image(1080, 1350, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 0xff, (y * 3) & 0xff, ((x ^ y) * 5) & 0xff);
    }
    return image.save(path, "PNG");
}

bool writeVideo(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x900:rate=30", "-t",
                  "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Pictures of the screen still being decoded or drawn: Image items not yet ready.
std::pair<int, int> pictures(QQuickItem* item) {
    std::pair<int, int> found{0, 0};
    if (!item)
        return found;
    if (item->inherits("QQuickImage")) {
        ++found.second;
        if (item->property("status").toInt() == 1)
            ++found.first;
    }
    for (QQuickItem* child : item->childItems()) {
        const auto [ready, all] = pictures(child);
        found.first += ready;
        found.second += all;
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    bench::enterSession(argc, argv, bench::Needs::Display);
    // Shaders compiled by earlier runs: the figures are the screen's, not the first frame's.
    const ThrowawayHome home(ThrowawayHome::Cache::Warm);
    QGuiApplication application(argc, argv);
    useBuildBundle();
    prepareApplication(application, QStringLiteral("history_bench"));
    const QStringList arguments = QCoreApplication::arguments();
    const int swaps = arguments.size() > 1 && arguments[1].toInt() > 0 ? arguments[1].toInt() : 500;
    const bool picturesOnly = arguments.contains(QStringLiteral("--pictures-only"));
    const qsizetype shotAt = arguments.indexOf(QStringLiteral("--shot"));
    const QString shot = shotAt > 0 ? arguments.value(shotAt + 1) : QString();

    // The history: every folder links to one of two shared files, as big as real results.
    const QString shared = home.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    const QString picture = QDir(shared).filePath(QStringLiteral("result.png"));
    const QString video = QDir(shared).filePath(QStringLiteral("result.mp4"));
    if (!writePicture(picture)) {
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    const bool withVideos = !picturesOnly && writeVideo(video);
    const QString history =
        QDir(FSManager::shared().documentsDirectory()->toLocalFile()).filePath("history");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int videos = 0;
    for (int index = 0; index < swaps; ++index) {
        // Ten a day over 50 days; every fifth a video.
        const qint64 when = now - qint64(index / 10) * 86'400'000 - qint64(index % 10) * 60'000;
        const QDir folder(QDir(history).filePath(FSManager::folderName(when / 1000.0)));
        QDir().mkpath(folder.path());
        const bool isVideo = withVideos && index % 5 == 2;
        videos += isVideo;
        QFile::link(picture, folder.filePath(QStringLiteral("original_content.png")));
        QFile::link(isVideo ? video : picture,
                    folder.filePath(isVideo ? QStringLiteral("result_content.mp4")
                                            : QStringLiteral("result_content.png")));
    }

    Router router;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(&router)}});
    const double rssStart = statusMiB("VmRSS:");
    // The window is up and drawn before the history opens in it, as in the app, where the
    // history is a sheet over a screen already shown: what the window and its first frame cost
    // (the GL stack, software-rendered on a virtual screen) is not the history's.
    engine.loadData(R"(
        import QtQuick
        import Pellora
        Window {
            id: window
            required property Router router
            property alias history: history
            width: 390; height: 844; visible: true; color: "black"
            Loader {
                id: history
                anchors.fill: parent
                active: false
                sourceComponent: HistoryScreen { router: window.router }
            }
        })");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    bool drawn = false;
    auto firstFrame =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
    if (!QTest::qWaitFor([&] { return drawn; }, 60000)) {
        std::fprintf(stderr, "the window never showed\n");
        return 1;
    }
    QObject::disconnect(firstFrame);
    QTest::qWait(500);
    auto* loader = window->property("history").value<QObject*>();
    const double rssBefore = statusMiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    loader->setProperty("active", true);
    auto* screen = loader->property("item").value<QQuickItem*>();
    QObject* model = screen->property("history").value<QObject*>();

    qint64 firstGridFrame = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (firstGridFrame < 0 && model->property("isLoaded").toBool())
            firstGridFrame = clock.nsecsElapsed();
    });
    if (!QTest::qWaitFor([&] { return firstGridFrame >= 0; }, 60000)) {
        std::fprintf(stderr, "the grid never showed\n");
        return 1;
    }
    const double rssGrid = statusMiB("VmRSS:");

    if (!QTest::qWaitFor(
            [&] {
                const auto [ready, all] = pictures(screen);
                return all > 0 && ready == all;
            },
            60000)) {
        std::fprintf(stderr, "the pictures never loaded\n");
        return 1;
    }
    qint64 picturesShown = -1;
    auto shown = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (picturesShown < 0)
            picturesShown = clock.nsecsElapsed();
    });
    window->update();
    if (!QTest::qWaitFor([&] { return picturesShown >= 0; }, 10000))
        std::fprintf(stderr, "history_bench: the pictures were not drawn within 10 s\n");
    QObject::disconnect(shown);
    const double rssPictures = statusMiB("VmRSS:");
    const auto [onScreen, loaded] = pictures(screen);
    if (!shot.isEmpty()) {
        QTest::qWait(1500);
        window->grabWindow().save(shot);
    }

    // Through the whole history, a screen at a time, letting each screen load.
    auto* list = screen->property("list").value<QQuickItem*>();
    QElapsedTimer scrolling;
    scrolling.start();
    int screens = 0;
    while (!list->property("atYEnd").toBool() && screens < 10'000) {
        list->setProperty("contentY", list->property("contentY").toReal() + list->height());
        QTest::qWait(30);
        ++screens;
    }
    const double scrollSeconds = scrolling.nsecsElapsed() / 1e9;
    QTest::qWait(500);
    const double rssEnd = statusMiB("VmRSS:");
    QTest::qWait(3000);
    const double rssSettled = statusMiB("VmRSS:");

    std::printf("history_bench: %d swaps (%d videos) over %d days, platform %s\n", swaps, videos,
                (swaps + 9) / 10, qPrintable(QGuiApplication::platformName()));
    std::printf("  first frame of the grid:        %8.1f ms after opening\n", firstGridFrame / 1e6);
    std::printf("  pictures on screen drawn:       %8.1f ms after opening (%d pictures)\n",
                picturesShown / 1e6, loaded);
    std::printf("  memory, at the start:           %8.1f MiB resident\n", rssStart);
    std::printf("  memory, window shown, before:   %8.1f MiB (+%.1f)\n", rssBefore,
                rssBefore - rssStart);
    std::printf("  memory, first grid frame:       %8.1f MiB (+%.1f)\n", rssGrid,
                rssGrid - rssBefore);
    std::printf("  memory, pictures drawn:         %8.1f MiB (+%.1f)\n", rssPictures,
                rssPictures - rssBefore);
    std::printf("  memory, after scrolling to end: %8.1f MiB (+%.1f), %d screens in %.1f s\n",
                rssEnd, rssEnd - rssBefore, screens, scrollSeconds);
    std::printf("  memory, 3 s later:              %8.1f MiB (+%.1f)\n", rssSettled,
                rssSettled - rssBefore);
    std::printf("  peak resident:                  %8.1f MiB\n", statusMiB("VmHWM:"));
    (void)onScreen;
    return 0;
}
