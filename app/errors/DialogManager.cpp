#include "errors/DialogManager.h"

#include <QQmlEngine>

DialogManager& DialogManager::shared() {
    static DialogManager* const instance = new DialogManager;
    return *instance;
}

DialogManager* DialogManager::create(QQmlEngine*, QJSEngine*) {
    DialogManager* instance = &shared();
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
    const Dialog dialog = m_dialogs.first();
    dismiss();
    if (dialog.kind() == Dialog::Kind::confirm && dialog.action())
        dialog.action()();
}
