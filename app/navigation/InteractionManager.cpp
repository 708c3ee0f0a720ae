/*
 * Keeps one queue of loading-overlay entries on a single instance that C++ and QML share. Every
 * change either extends or replaces the list and then emits preloadersChanged once, so the overlay
 * can re-read the front entry. withPreloader wraps an awaited action between an append and a
 * removeAll, and cancelFront runs the cancel action of the entry on screen.
 */
#include "navigation/InteractionManager.h"

#include <QQmlEngine>
#include <QThread>

InteractionManager& InteractionManager::shared() {
    // The instance is created on first use and never deleted, so the reference stays valid even
    // while statics are being destroyed.
    static InteractionManager* const instance = new InteractionManager;
    return *instance;
}

InteractionManager* InteractionManager::create(QQmlEngine*, QJSEngine*) {
    InteractionManager* manager = &shared();
    // CppOwnership stops the QML engine from deleting the shared instance when the engine releases
    // the singleton.
    QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
    return manager;
}

void InteractionManager::append(const Preloader& preloader) {
    Q_ASSERT(thread() == QThread::currentThread());
    m_preloaders.append(preloader);
    emit preloadersChanged();
}

void InteractionManager::clear() {
    setPreloaders({});
}

void InteractionManager::removeAll(const Preloader& preloader) {
    // Filtering a copy lets setPreloaders swap in the result and emit one change, even when
    // nothing matched.
    QList<Preloader> kept = m_preloaders;
    kept.removeIf([&](const Preloader& entry) { return entry == preloader; });
    setPreloaders(std::move(kept));
}

void InteractionManager::cancelFront() {
    if (m_preloaders.isEmpty())
        return;
    // Copied first: the action usually clears the queue.
    const std::function<void()> cancel = m_preloaders.constFirst().cancel();
    if (cancel)
        cancel();
}

QCoro::Task<void> InteractionManager::withPreloader(QStringList messages, bool withLogo,
                                                    std::function<void()> cancel,
                                                    std::function<QCoro::Task<void>()> action) {
    const Preloader preloader(std::move(messages), withLogo, std::move(cancel));
    append(preloader);
    // The entry stays queued for the whole await, and entries queued meanwhile sit behind it.
    co_await action();
    removeAll(preloader);
}

void InteractionManager::setPreloaders(QList<Preloader> preloaders) {
    Q_ASSERT(thread() == QThread::currentThread());
    // Every assignment is one change, as observers of the queue expect.
    m_preloaders = std::move(preloaders);
    emit preloadersChanged();
}
