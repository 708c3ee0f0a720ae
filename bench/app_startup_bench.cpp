// Time from process start to the first frame of the app's window: the same start as the app's
// main() (localisation, fonts, the entry object, the root QML), in a fresh process each round.
// The parent notes the monotonic clock just before it starts a child; the child prints the
// monotonic clock at each step of its start (application made, texts and fonts installed, root
// QML loaded, first frame shown) and, at the first frame, the CPU time all its threads have
// taken (a figure that load from other programs disturbs less than the clock), and exits.
//
// Usage: app_startup_bench [ROUNDS]   (default 10; on a virtual screen of its own when there is
// no display)
#include "AppWindow.h"
#include "BenchApp.h"
#include "BenchSession.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

using namespace pellora::bench;

namespace {

qint64 clockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 monotonicNs() {
    return clockNs(CLOCK_MONOTONIC);
}

// One start of the app, as main() does it, up to the first frame.
int child(int argc, char** argv) {
    const auto mark = [] { std::printf("%lld ", monotonicNs()); };
    useBuildBundle();
    QGuiApplication application(argc, argv);
    mark();
    prepareApplication(application, QStringLiteral("app_startup_bench"));
    mark();

    Pellora entry;
    QQmlApplicationEngine engine;
    auto* window = loadMainWindow(engine, entry);
    if (!window)
        return 2;
    mark();
    // Noted on the thread that swaps the frame, as it is swapped: what the first frame sets off
    // on the main thread (the splash's video is made then) comes after it and is not counted.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        std::printf("%lld %lld\n", monotonicNs(), clockNs(CLOCK_PROCESS_CPUTIME_ID));
        std::fflush(stdout);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                  Qt::QueuedConnection);
    }, Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    return application.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    bench::enterSession(argc, argv, bench::Needs::Display);

    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;

    // A first launch each time: settings in a folder of their own, onboarding not done; no
    // session bus, so no token lands in the user's keyring.
    const ThrowawayHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    std::vector<double> firstFrameMs, applicationMs, fontsMs, qmlMs, cpuMs;
    for (int round = 0; round <= rounds; ++round) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 started = monotonicNs();
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            std::fprintf(stderr, "round %d: the app did not show a frame (exit %d)\n", round,
                         process.exitCode());
            return 1;
        }
        const QList<QByteArray> marks = process.readAllStandardOutput().trimmed().split(' ');
        if (marks.size() != 5) {
            std::fprintf(stderr, "round %d: unexpected output from the app\n", round);
            return 1;
        }
        const auto at = [&](int index) { return (marks[index].toLongLong() - started) / 1e6; };
        // The first round fills the page cache and the font cache; it is not counted.
        if (round > 0) {
            applicationMs.push_back(at(0));
            fontsMs.push_back(at(1));
            qmlMs.push_back(at(2));
            firstFrameMs.push_back(at(3));
            cpuMs.push_back(marks[4].toLongLong() / 1e6);
        }
    }
    std::sort(firstFrameMs.begin(), firstFrameMs.end());
    std::printf("process start to first frame, %d rounds: median %.0f ms, min %.0f ms, "
                "max %.0f ms\n",
                rounds, median(firstFrameMs), firstFrameMs.front(), firstFrameMs.back());
    std::printf("  medians from process start: application %.0f ms, texts and fonts %.0f ms, "
                "root QML loaded %.0f ms, first frame %.0f ms\n",
                median(applicationMs), median(fontsMs), median(qmlMs), median(firstFrameMs));
    std::printf("  CPU time of all the app's threads up to the first frame: median %.0f ms\n",
                median(cpuMs));
    return 0;
}
