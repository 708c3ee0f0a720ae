#pragma once

// The app's real window for the benches that drive it: loaded as main() loads it, and waited on
// with the event loop running.

#include "shell/Pellora.h"

#include <QCoreApplication>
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

} // namespace pellora::bench
