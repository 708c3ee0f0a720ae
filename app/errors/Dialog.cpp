#include "errors/Dialog.h"

Dialog Dialog::error(const AppError& error) {
    Dialog dialog;
    dialog.m_kind = Kind::error;
    dialog.m_error = error;
    return dialog;
}

Dialog Dialog::success(const QString& text) {
    Dialog dialog;
    dialog.m_kind = Kind::success;
    dialog.m_text = text;
    return dialog;
}

Dialog Dialog::confirm(const QString& question, std::function<void()> action) {
    Dialog dialog;
    dialog.m_kind = Kind::confirm;
    dialog.m_text = question;
    dialog.m_action = std::move(action);
    return dialog;
}

QString Dialog::title() const {
    switch (m_kind) {
    case Kind::error:
        return qtTrId("errorTitle");
    case Kind::success:
        return qtTrId("success");
    case Kind::confirm:
        break;
    }
    return qtTrId("pleaseConfirm");
}

QString Dialog::body() const {
    return m_kind == Kind::error ? m_error.message() : m_text;
}

QString Dialog::iconName() const {
    switch (m_kind) {
    case Kind::error:
        return QStringLiteral("exclamationmark.square.fill");
    case Kind::success:
        return QStringLiteral("checkmark.square.fill");
    case Kind::confirm:
        break;
    }
    return QStringLiteral("questionmark.square.fill");
}

QString Dialog::tint() const {
    switch (m_kind) {
    case Kind::error:
        return QStringLiteral("errorRed");
    case Kind::success:
        return QStringLiteral("brandTeal");
    case Kind::confirm:
        break;
    }
    return QStringLiteral("brandPurple");
}

QString Dialog::firstButtonTitle() const {
    return m_kind == Kind::confirm ? qtTrId("no") : qtTrId("ok");
}

QString Dialog::secondButtonTitle() const {
    return m_kind == Kind::confirm ? qtTrId("yes") : QString();
}
