/*
 * Builds the modal boxes the dialog queue shows and works out how each is drawn. Each factory sets
 * the kind, the text, an optional action and a fresh identity. The drawing getters switch on the
 * kind to choose the localised title, the body, the icon, the tint and the button titles.
 */
#include "errors/Dialog.h"

#include <atomic>

int Dialog::nextIdentity() {
    // Positive, never 0; wrapping after two billion boxes does no harm.
    static std::atomic<unsigned> last{0};
    // Masking to 31 bits keeps the value a non-negative int. For example, after 0x80000000
    // increments the mask gives 0, which the next line turns into 1.
    const int identity = int(++last & 0x7fffffffu);
    // 0 is kept for default-constructed dialogs, and the answer-by-identity calls ignore it.
    return identity == 0 ? 1 : identity;
}

Dialog Dialog::error(const AppError& error) {
    Dialog dialog;
    dialog.m_kind = Kind::Error;
    dialog.m_error = error;
    dialog.m_identity = nextIdentity();
    return dialog;
}

Dialog Dialog::error(const AppError& error, const QString& body) {
    // Going through the plain factory gives this box its own identity too. The body only replaces
    // the text shown, not the stored error.
    Dialog dialog = Dialog::error(error);
    dialog.m_text = body;
    return dialog;
}

Dialog Dialog::success(const QString& text) {
    Dialog dialog;
    dialog.m_kind = Kind::Success;
    dialog.m_text = text;
    dialog.m_identity = nextIdentity();
    return dialog;
}

Dialog Dialog::success(const QString& text, const QString& actionTitle,
                       std::function<void()> action) {
    Dialog dialog = success(text);
    dialog.m_actionTitle = actionTitle;
    dialog.m_action = std::move(action);
    return dialog;
}

Dialog Dialog::confirm(const QString& question, std::function<void()> action) {
    Dialog dialog;
    dialog.m_kind = Kind::Confirm;
    dialog.m_text = question;
    dialog.m_action = std::move(action);
    dialog.m_identity = nextIdentity();
    return dialog;
}

QString Dialog::title() const {
    switch (m_kind) {
    case Kind::Error:
        return qtTrId("errorTitle");
    case Kind::Success:
        return qtTrId("success");
    case Kind::Confirm:
        break;
    }
    return qtTrId("pleaseConfirm");
}

QString Dialog::body() const {
    if (m_kind == Kind::Error)
        return m_text.isEmpty() ? m_error.message() : m_text;
    return m_text;
}

QString Dialog::iconName() const {
    switch (m_kind) {
    case Kind::Error:
        return QStringLiteral("exclamationmark.square.fill");
    case Kind::Success:
        return QStringLiteral("checkmark.square.fill");
    case Kind::Confirm:
        break;
    }
    return QStringLiteral("questionmark.square.fill");
}

QString Dialog::tint() const {
    switch (m_kind) {
    case Kind::Error:
        return QStringLiteral("errorRed");
    case Kind::Success:
        return QStringLiteral("brandTeal");
    case Kind::Confirm:
        break;
    }
    return QStringLiteral("brandPurple");
}

QString Dialog::firstButtonTitle() const {
    return m_kind == Kind::Confirm ? qtTrId("no") : qtTrId("ok");
}

QString Dialog::secondButtonTitle() const {
    if (m_kind == Kind::Confirm)
        return qtTrId("yes");
    // A success note gets a second button only when it has an action. Without one, the title is
    // empty even if it was set.
    return m_action ? m_actionTitle : QString();
}
