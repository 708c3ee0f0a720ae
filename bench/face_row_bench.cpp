// The home screen's face row against a service reply that lists many faces: how long input
// waits (mouse moves posted to the window every 20 ms from another thread, timed to their
// delivery) and what the app's memory grows by, for a reply of one face beside a reply of
// 10,000. The real root view (Main.qml) runs against a scripted service on its own thread that
// answers the upload with the faces and serves each face as a 256 x 256 JPEG.
//
// Usage: face_row_bench [FACES] [--shot FILE] (it starts itself in a private D-Bus session
// with a throwaway Secret Service for the token, and on a virtual screen when there is none)
// (--shot saves the home screen with the long row, scrolled to its end, as a picture)
#include "AppWindow.h"
#include "BenchApp.h"
#include "BenchSession.h"
#include "Stats.h"
#include "navigation/Router.h"
#include "support/TestHttpServer.h"
#include "workflow/SwapModel.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

using namespace std::chrono_literals;

using namespace pellora::bench;

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "face_row_bench: %s\n", what);
    return 1;
}

QByteArray facePicture() {
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, QColor(230, 190, 160));
    gradient.setColorAt(1, QColor(120, 80, 60));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The scripted service, answering on a thread of its own so that the window's thread only
// carries the app.
class Service {
public:
    explicit Service(int maxFaces) {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor, [this, maxFaces] { create(maxFaces); }, Qt::BlockingQueuedConnection);
    }
    ~Service() {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QUrl baseURL() const { return m_baseURL; }
    void setFaces(int count) { m_faces = count; }
    int picturesServed() const { return m_served; }

private:
    void create(int maxFaces) {
        m_server = std::make_unique<TestHttpServer>();
        m_baseURL = m_server->baseURL();
        using Reply = TestHttpServer::Reply;
        m_server->setReply(QStringLiteral("/sign_up_mobile"), Reply{200, R"({"text": "bench"})", {}});
        m_server->setReply(QStringLiteral("/get_source_faces"), Reply{200, R"({"data": []})", {}});
        m_server->setHandler(QStringLiteral("/upload_source_image"), [this](const auto&) {
            QByteArray body = R"({"data": [)";
            const QByteArray base = m_baseURL.toString().toUtf8();
            for (int face = 1; face <= m_faces; ++face)
                body += QByteArray(face > 1 ? "," : "") + R"({"path": ")" + base + "/faces/" +
                        QByteArray::number(face) + R"(.jpg"})";
            return Reply{200, body + "]}", {}};
        });
        const QByteArray picture = facePicture();
        for (int face = 1; face <= maxFaces; ++face)
            m_server->setHandler(QStringLiteral("/faces/%1.jpg").arg(face),
                                 [this, picture](const auto&) {
                                     ++m_served;
                                     return Reply{200, picture, {}};
                                 });
    }

    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<TestHttpServer> m_server;
    QUrl m_baseURL;
    std::atomic<int> m_faces = 1;
    std::atomic<int> m_served = 0;
};

// Mouse moves posted to the window from another thread every 20 ms; each is timed from its
// posting to its delivery on the window's thread.
class InputProbe : public QObject {
public:
    explicit InputProbe(QQuickWindow* window)
        : m_window(window) {
        window->installEventFilter(this);
        m_clock.start();
    }
    ~InputProbe() override { stop(); }

    void start() {
        m_latencies.clear();
        m_running = true;
        m_poster = std::thread([this] {
            while (m_running) {
                {
                    std::lock_guard lock(m_mutex);
                    m_posted.push_back(m_clock.nsecsElapsed());
                }
                const QPointF point(5, 5);
                QCoreApplication::postEvent(
                    m_window, new QMouseEvent(QEvent::MouseMove, point, point, point, Qt::NoButton,
                                              Qt::NoButton, Qt::NoModifier));
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    void stop() {
        m_running = false;
        if (m_poster.joinable())
            m_poster.join();
    }
    // Milliseconds each delivered move waited, in order.
    const std::vector<double>& latencies() const { return m_latencies; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && event->spontaneous() == false) {
            std::lock_guard lock(m_mutex);
            if (!m_posted.empty()) {
                m_latencies.push_back((m_clock.nsecsElapsed() - m_posted.front()) / 1e6);
                m_posted.pop_front();
            }
        }
        return false;
    }

private:
    QQuickWindow* m_window;
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    std::deque<qint64> m_posted;
    std::vector<double> m_latencies;
    std::atomic<bool> m_running = false;
    std::thread m_poster;
};

} // namespace

int main(int argc, char** argv) {
    bench::enterSession(argc, argv, bench::Needs::DisplayAndKeyring);
    const ThrowawayHome home;

    QGuiApplication application(argc, argv);
    prepareApplication(application, QStringLiteral("face_row_bench"));
    const int asked = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    const int many = asked > 1 ? asked : 10000;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype shotAt = arguments.indexOf(QStringLiteral("--shot"));
    const QString shot = shotAt > 0 ? arguments.value(shotAt + 1) : QString();

    Service service(many);

    HomeScreenWindow app;
    if (const char* failure = app.open(home, service.baseURL()))
        return fail(failure);
    QQuickWindow* window = app.window;
    SwapModel* model = app.router->swapModel();
    QTest::qWait(2000);

    const QString photo = home.filePath(QStringLiteral("me.jpg"));
    {
        QFile file(photo);
        file.open(QIODevice::WriteOnly);
        file.write(facePicture());
    }
    InputProbe probe(window);
    std::printf("faces in the reply | faces shown | pictures fetched | input wait median / p99 / "
                "max, ms | waits over 100 ms | RSS after, MiB\n");
    for (const int count : {1, many}) {
        model->setSourceFaces({});
        QTest::qWait(500);
        service.setFaces(count);
        const int servedBefore = service.picturesServed();
        probe.start();
        model->didPickMedia(QUrl::fromLocalFile(photo), MediaContent::Destination::Source);
        if (!waitFor([&] { return !model->sourceFaces().isEmpty(); }, 60000))
            return fail("the faces did not arrive");
        // The user looks at the row and scrolls it to its end, a step every 100 ms.
        auto* scroller = window->findChild<QQuickItem*>(QStringLiteral("faceScroller"));
        auto* flickable = scroller ? scroller->property("contentItem").value<QQuickItem*>() : nullptr;
        QTest::qWait(1000);
        for (double x = 0; flickable; x += 100) {
            const double end = flickable->property("contentWidth").toDouble() - flickable->width();
            flickable->setProperty("contentX", std::max(0.0, std::min(x, end)));
            QTest::qWait(100);
            if (x >= end)
                break;
        }
        QTest::qWait(2000);
        probe.stop();
        if (count == many && !shot.isEmpty())
            window->grabWindow().save(shot);
        QCoreApplication::processEvents();
        const auto& waits = probe.latencies();
        const long over100 = std::count_if(waits.begin(), waits.end(), [](double ms) { return ms > 100; });
        std::printf("%18d | %11lld | %16d | %.1f / %.1f / %.1f | %17ld | %.1f\n", count,
                    static_cast<long long>(model->sourceFaces().size()),
                    service.picturesServed() - servedBefore, percentile(waits, 0.5),
                    percentile(waits, 0.99), waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()),
                    over100, memoryNow().rssKiB / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
