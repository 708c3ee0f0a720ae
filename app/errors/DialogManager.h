#pragma once

#include "errors/Dialog.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The process-wide first-in-first-out queue of dialogs. Index 0 is the box on screen.
// Main thread only: producers elsewhere hop to the main thread before appending.
class DialogManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The whole queue (read by tests; the overlay shows `front`).
    Q_PROPERTY(QList<Dialog> dialogs READ dialogs NOTIFY dialogsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY dialogsChanged)
    Q_PROPERTY(Dialog front READ front NOTIFY dialogsChanged)

public:
    static DialogManager& shared();
    // The QML singleton is the shared instance.
    static DialogManager* create(QQmlEngine*, QJSEngine*);

    const QList<Dialog>& dialogs() const { return m_dialogs; }
    bool isEmpty() const { return m_dialogs.isEmpty(); }
    // The dialog on screen; a default dialog when the queue is empty.
    Dialog front() const { return m_dialogs.value(0); }

    // Appends at the end; never replaces or reorders what is queued.
    void append(const Dialog& dialog);
    // Removes the front dialog; nothing (and no change signal) when the queue is empty.
    // For code and tests that mean whatever is in front; a box on screen answers by identity.
    Q_INVOKABLE void dismiss();
    // The second button of the dialog in front: dismiss first, then run its action once.
    Q_INVOKABLE void confirmFront();

    // The answers of the boxes on screen, by the identity of the dialog answered. Only the
    // front dialog can be answered; any other answer (a second click, Escape and a click
    // together, a box fading out) is stale and does nothing, so it never removes the next one.
    Q_INVOKABLE void dismissDialog(int identity);
    Q_INVOKABLE void confirmDialog(int identity);

signals:
    void dialogsChanged();

private:
    explicit DialogManager(QObject* parent = nullptr)
        : QObject(parent) {}

    QList<Dialog> m_dialogs;
};
