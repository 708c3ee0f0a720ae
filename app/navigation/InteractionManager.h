#pragma once

#include "navigation/Preloader.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

// The one queue of loading-overlay requests. The overlay shows the front entry whenever the queue
// is not empty. Main thread only: producers elsewhere hop to the main thread first.
class InteractionManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The whole queue (read by tests).
    Q_PROPERTY(QList<Preloader> preloaders READ preloaders NOTIFY preloadersChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY preloadersChanged)
    Q_PROPERTY(Preloader front READ front NOTIFY preloadersChanged)

public:
    static InteractionManager& shared();
    // The QML singleton is the shared instance.
    static InteractionManager* create(QQmlEngine*, QJSEngine*);

    const QList<Preloader>& preloaders() const { return m_preloaders; }
    bool isEmpty() const { return m_preloaders.isEmpty(); }
    // The entry on screen; an empty preloader when the queue is empty.
    Preloader front() const { return m_preloaders.value(0); }

    void append(const Preloader& preloader);
    // Takes down every overlay, whoever queued it.
    void clear();
    // Removes every entry equal to `preloader`, keeping the order of the others.
    void removeAll(const Preloader& preloader);
    // The close button of the overlay on screen: runs the front entry's cancel action, if any.
    Q_INVOKABLE void cancelFront();

    // Queues a preloader, runs the action to its end, then removes every equal preloader (also
    // one queued by another caller with the same messages and logo flag).
    QCoro::Task<void> withPreloader(QStringList messages, bool withLogo,
                                    std::function<void()> cancel,
                                    std::function<QCoro::Task<void>()> action);

signals:
    void preloadersChanged();

private:
    explicit InteractionManager(QObject* parent = nullptr)
        : QObject(parent) {}
    void setPreloaders(QList<Preloader> preloaders);

    QList<Preloader> m_preloaders;
};
