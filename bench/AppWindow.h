#pragma once

// The app's real window for the benches that drive it: loaded as main() loads it, and waited on
// with the event loop running.

#include "BenchApp.h"
#include "navigation/Router.h"
#include "shell/Pellora.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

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

// The app's window on its home screen as a later launch shows it: onboarding done and no splash
// wait, for figures about what follows, not about the splash.
class HomeScreenWindow {
public:
    // Opens it against `service` (a package pointed at it, in the throwaway home). Null once the
    // home screen is up; else what did not happen.
    const char* open(const ThrowawayHome& home, const QUrl& service) {
        if (!useBundleFor(home, service))
            return "cannot write the app's package";
        QSettings().setValue(QStringLiteral("isOnboarded"), true);
        m_entry.emplace(AppServices{.splashMinimum = std::chrono::milliseconds(0)});
        m_engine.emplace();
        window = loadMainWindow(*m_engine, *m_entry);
        if (!window)
            return "the root view did not load";
        if (!waitFor([&] { return window->findChild<QQuickItem*>(QStringLiteral("swapButton")); },
                     30000))
            return "the home screen did not appear";
        router = window->findChild<QQuickItem*>(QStringLiteral("main"))
                     ->property("router")
                     .value<Router*>();
        return nullptr;
    }

    QQuickWindow* window = nullptr;
    Router* router = nullptr;

private:
    // The engine goes before the entry object its root view was given.
    std::optional<Pellora> m_entry;
    std::optional<QQmlApplicationEngine> m_engine;
};

} // namespace pellora::bench
