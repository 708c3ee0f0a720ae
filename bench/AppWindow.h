#pragma once

// The app's real window for the benches that drive it: loaded as main() loads it, and waited on
// with the event loop running.

#include "shell/Pellora.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <functional>

namespace pellora::bench {

// Runs the event loop until `condition` holds; false when `timeoutMs` pass first.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Loads the app's main view into `engine`; its window, or null when it did not load.
inline QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, Pellora& entry) {
    engine.setInitialProperties({{QStringLiteral("entry"), QVariant::fromValue(&entry)}});
    engine.load(QUrl(QStringLiteral("qrc:/Pellora/qml/Main.qml")));
    return qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
}

// The app's package in `dir`, pointed at `service`; the build's own package gives the rest.
inline bool writeBundle(const QString& dir, const QUrl& service) {
    QDir().mkpath(dir);
    const QString base = service.toString();
    QFile config(QDir(dir).filePath(QStringLiteral("Config.plist")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>API_BASE_URL</key><string>%1</string><key>TERMS_URL</key><string>%1/terms</string>"
        "<key>PRIVACY_URL</key><string>%1/privacy</string><key>ANALYTICS_URL</key><string></string>"
        "</dict></plist>\n").arg(base).toUtf8());
    return QFile::copy(QStringLiteral(PELLORA_BUNDLE_DIR_DEFAULT "/Info.plist"),
                       QDir(dir).filePath(QStringLiteral("Info.plist")));
}

} // namespace pellora::bench
