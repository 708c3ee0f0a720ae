// The whole app against the local service, through its real window:
//  - a tap on "swapIt" to the result screen on screen, for a photo (median of the rounds);
//  - the app's memory idling on the home screen, and again after browsing 100 history items.
// The real root view (Main.qml) runs against `pellora-server` on a free loopback port with a
// throwaway home; the picked photos are handed to the swap model as the media picker does.
//
// Usage: app_bench [ROUNDS] [PHOTOS_DIR] (it starts itself in a private D-Bus session with a
// throwaway Secret Service for the token, and on a virtual screen when there is no display)
#include "AppWindow.h"
#include "BenchApp.h"
#include "BenchSession.h"
#include "Stats.h"
#include "navigation/InteractionManager.h"
#include "navigation/Router.h"
#include "support/PelloraServerProcess.h"
#include "workflow/SwapModel.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

using namespace pellora::bench;

namespace {

// Waits until the window has drawn a frame after this call.
bool waitFrame(QQuickWindow* window) {
    bool swapped = false;
    auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                                       [&] { swapped = true; });
    window->update();
    const bool ok = waitFor([&] { return swapped; }, 5000);
    QObject::disconnect(connection);
    return ok;
}

QQuickItem* find(QObject* root, const char* name) {
    return root ? root->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

bool visibleOnScreen(QQuickItem* item) {
    return item && item->isVisible() && item->opacity() > 0.99 && item->width() > 0;
}

int fail(const char* what) {
    std::fprintf(stderr, "app_bench: %s\n", what);
    return 1;
}

// 100 past swaps over the last days, each a picture and its origin, as the history store
// keeps them.
bool writeHistory(const QString& documents, const QString& photo, int count) {
    const QDir history(QDir(documents).filePath(QStringLiteral("history")));
    const double now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const QString folder = QString::number(now - i * 5400.0 - 0.25, 'f', 3);
        if (!history.mkpath(folder))
            return false;
        const QDir item(history.filePath(folder));
        if (!QFile::copy(photo, item.filePath(QStringLiteral("original_content.jpg")))
            || !QFile::copy(photo, item.filePath(QStringLiteral("result_content.jpg"))))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bench::enterSession(argc, argv, bench::Needs::DisplayAndKeyring);
    const ThrowawayHome home;
    if (qEnvironmentVariableIsEmpty("PELLORA_SERVER_BIN"))
        qputenv("PELLORA_SERVER_BIN", PELLORA_SERVER_BIN_DEFAULT);

    QGuiApplication application(argc, argv);
    prepareApplication(application, QStringLiteral("app_bench"));
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    const QDir photos(argc > 2 ? QString::fromLocal8Bit(argv[2])
                               : QStringLiteral(PELLORA_TEST_PHOTOS_DEFAULT));

    PelloraServerProcess server;
    if (!server.start())
        return fail(qPrintable(server.failure()));

    HomeScreenWindow app;
    if (const char* failure = app.open(home, server.baseURL()))
        return fail(failure);
    QQuickWindow* window = app.window;
    // Items declared in the window are the window's children, not its content item's.
    QObject* root = window;
    Router* router = app.router;
    SwapModel* model = router->swapModel();
    auto idle = [&] { return InteractionManager::shared().isEmpty(); };

    // The picked photos, as the media picker hands them over.
    const QString source = home.filePath(QStringLiteral("source.png"));
    const QString target = home.filePath(QStringLiteral("target.jpg"));
    QFile::copy(photos.filePath(QStringLiteral("astronaut.png")), source);
    // The target as a 1080p photo: the portrait at full height in the middle of a 1920 x 1080
    // picture.
    {
        const QImage portrait(photos.filePath(QStringLiteral("grace_hopper.jpg")));
        QImage frame(1920, 1080, QImage::Format_RGB32);
        frame.fill(QColor(40, 60, 90));
        QPainter painter(&frame);
        const QImage scaledPortrait = portrait.scaledToHeight(1080, Qt::SmoothTransformation);
        painter.drawImage((frame.width() - scaledPortrait.width()) / 2, 0, scaledPortrait);
        painter.end();
        if (portrait.isNull() || !frame.save(target, "JPEG", 95))
            return fail("cannot write the 1080p target photo");
    }
    model->didPickMedia(QUrl::fromLocalFile(source), MediaContent::Destination::Source);
    if (!waitFor([&] { return !model->sourceFaces().isEmpty() && idle(); }, 120000))
        return fail("the source photo's faces did not arrive");
    model->didPickMedia(QUrl::fromLocalFile(target), MediaContent::Destination::Target);
    if (!waitFor([&] { return model->isReadyToSwap() && idle(); }, 120000))
        return fail("the target photo did not upload");

    auto* stack = find(root, "navigationStack");
    std::vector<double> tapToResultMs;
    for (int round = 0; round <= rounds; ++round) {
        auto* button = find(root, "swapButton");
        if (!waitFor([&] { return visibleOnScreen(button); }, 10000))
            return fail("the swap button is not on screen");
        waitFrame(window);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        // On screen: the result screen is the stack's settled top, its picture is loaded and
        // the overlay is gone; then one more frame draws it.
        const bool shown = waitFor([&] {
            auto* top = stack->property("currentItem").value<QQuickItem*>();
            auto* result = find(top, "compareStack");
            return router->path().size() == 1 && !stack->property("busy").toBool() && idle()
                && visibleOnScreen(result);
        }, 120000);
        if (!shown || !waitFrame(window))
            return fail("the result screen did not appear");
        // The first round warms the service's models and the app's image cache.
        if (round > 0)
            tapToResultMs.push_back(timer.nsecsElapsed() / 1e6);
        // Back home, with the pop's transition over: a click during it goes to the page leaving.
        router->setPath({});
        waitFor([&] {
            return stack->property("depth").toInt() == 1 && !stack->property("busy").toBool();
        }, 10000);
    }
    std::printf("tap on \"swapIt\" to the result on screen, 1080p photo, %d rounds: median %.0f ms, "
                "min %.0f ms, max %.0f ms\n",
                rounds, median(tapToResultMs),
                *std::min_element(tapToResultMs.begin(), tapToResultMs.end()),
                *std::max_element(tapToResultMs.begin(), tapToResultMs.end()));

    // Idle on the home screen.
    QTest::qWait(3000);
    const Memory home1 = memoryNow();
    std::printf("memory idle on the home screen: RSS %.1f MiB, PSS %.1f MiB\n",
                home1.rssKiB / 1024.0, home1.pssKiB / 1024.0);

    // 100 past swaps, browsed to the end and closed again.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!writeHistory(documents, target, 100))
        return fail("cannot write the history");
    router->setSheet(Route::History);
    auto* list = static_cast<QQuickItem*>(nullptr);
    if (!waitFor([&] {
            list = find(root, "historyList");
            return list && list->property("count").toInt() > 0;
        }, 30000))
        return fail("the history did not show");
    waitFrame(window);
    for (double y = 0;; y += 200) {
        const double end = list->property("contentHeight").toDouble()
            - list->property("height").toDouble() + list->property("originY").toDouble();
        list->setProperty("contentY", std::min(y, end));
        waitFrame(window);
        QTest::qWait(30);
        if (y >= end)
            break;
    }
    QTest::qWait(1000);
    const Memory browsing = memoryNow();
    router->setSheet(std::nullopt);
    QTest::qWait(3000);
    const Memory home2 = memoryNow();
    std::printf("memory with 100 history items scrolled through: RSS %.1f MiB, PSS %.1f MiB\n",
                browsing.rssKiB / 1024.0, browsing.pssKiB / 1024.0);
    std::printf("memory idle on the home screen after that: RSS %.1f MiB, PSS %.1f MiB\n",
                home2.rssKiB / 1024.0, home2.pssKiB / 1024.0);
    return 0;
}
