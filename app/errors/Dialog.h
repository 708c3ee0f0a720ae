#pragma once

#include "errors/AppError.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

// A modal box: an error, a success note or a yes/no confirmation. The texts of success and
// confirm are final (already looked up and formatted by the caller).
class Dialog {
    Q_GADGET
    QML_VALUE_TYPE(dialog)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString tint READ tint CONSTANT)
    Q_PROPERTY(QString firstButtonTitle READ firstButtonTitle CONSTANT)
    Q_PROPERTY(QString secondButtonTitle READ secondButtonTitle CONSTANT)

public:
    enum class Kind { error, success, confirm };
    Q_ENUM(Kind)

    Dialog() = default; // an error box of unknown(""), for the meta-type system only

    static Dialog error(const AppError& error);
    static Dialog success(const QString& text);
    static Dialog confirm(const QString& question, std::function<void()> action);

    Kind kind() const { return m_kind; }
    // The error of an error box (unknown("") for the other kinds).
    const AppError& appError() const { return m_error; }
    // The text of a success note or the question of a confirmation.
    const QString& text() const { return m_text; }
    // The yes action of a confirmation; empty for the other kinds.
    const std::function<void()>& action() const { return m_action; }

    // How the box is drawn: title ("errorTitle", "success", "pleaseConfirm"), body (the error's
    // message or the text), icon symbol name, tint role ("errorRed", "brandTeal", "brandPurple"),
    // button titles ("ok"; "no" and "yes" for a confirmation; no second button otherwise).
    QString title() const;
    QString body() const;
    QString iconName() const;
    QString tint() const;
    QString firstButtonTitle() const;
    QString secondButtonTitle() const;

private:
    Kind m_kind = Kind::error;
    AppError m_error = AppError::unknown({});
    QString m_text;
    std::function<void()> m_action;
};

Q_DECLARE_METATYPE(Dialog)
