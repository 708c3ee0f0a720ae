/*
 * Holds the single queue of dialogs that C++ and QML share. append pushes to the back, and answers
 * only ever remove the front, running its action after the removal. The identity-checked calls
 * drop answers meant for a box that is no longer in front.
 */
#include "errors/DialogManager.h"

#include <QQmlEngine>

DialogManager& DialogManager::shared() {
    // Allocated once and never destroyed, so the reference stays valid for the whole process.
    static DialogManager* const instance = new DialogManager;
    return *instance;
}

DialogManager* DialogManager::create(QQmlEngine*, QJSEngine*) {
    DialogManager* instance = &shared();
    // Stops the QML engine from deleting the shared instance when the engine is torn down.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void DialogManager::append(const Dialog& dialog) {
    m_dialogs.append(dialog);
    emit dialogsChanged();
}

void DialogManager::dismiss() {
    if (m_dialogs.isEmpty())
        return;
    m_dialogs.removeFirst();
    emit dialogsChanged();
}

void DialogManager::confirmFront() {
    if (m_dialogs.isEmpty())
        return;
    // Copied before dismissing, because removing the front destroys the stored dialog and its
    // action.
    const Dialog dialog = m_dialogs.first();
    // Dismissing first means that any dialog the action appends lands behind the queued ones, and
    // the change signal has already gone out.
    dismiss();
    if (dialog.action())
        dialog.action()();
}

void DialogManager::dismissDialog(int identity) {
    // Identity 0 never matches, since only default-constructed dialogs carry it.
    if (!m_dialogs.isEmpty() && identity != 0 && m_dialogs.first().identity() == identity)
        dismiss();
}

void DialogManager::confirmDialog(int identity) {
    if (!m_dialogs.isEmpty() && identity != 0 && m_dialogs.first().identity() == identity)
        confirmFront();
}
