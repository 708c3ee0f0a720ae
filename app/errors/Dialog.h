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
    // Tells one queued box from another, even from an equal one: an answer names the box it is for.
    Q_PROPERTY(int identity READ identity CONSTANT)

public:
    enum class Kind { Error, Success, Confirm };
    Q_ENUM(Kind)

    Dialog() = default; // an error box of unknown(""), for the meta-type system only

    static Dialog error(const AppError& error);
    // An error box whose body says more than the error's own message (which stays its error).
    static Dialog error(const AppError& error, const QString& body);
    static Dialog success(const QString& text);
    // A success note with a second button titled `actionTitle` that runs `action` after the
    // dismissal (for example "Show in folder").
    static Dialog success(const QString& text, const QString& actionTitle,
                          std::function<void()> action);
    static Dialog confirm(const QString& question, std::function<void()> action);

    Kind kind() const { return m_kind; }
    // The error of an error box (unknown("") for the other kinds).
    const AppError& appError() const { return m_error; }
    // The text of a success note or the question of a confirmation.
    const QString& text() const { return m_text; }
    // The second button's action (a confirmation's yes); empty when there is none.
    const std::function<void()>& action() const { return m_action; }
    // Unique to each box made by the factories above; 0 for a default-constructed one.
    int identity() const { return m_identity; }

    // How the box is drawn: title ("errorTitle", "success", "pleaseConfirm"), body (the error's
    // message or the text), icon symbol name, tint role ("errorRed", "brandTeal", "brandPurple"),
    // button titles ("ok"; "no" and "yes" for a confirmation; a success note's own action
    // title; no second button otherwise).
    QString title() const;
    QString body() const;
    QString iconName() const;
    QString tint() const;
    QString firstButtonTitle() const;
    QString secondButtonTitle() const;

private:
    Kind m_kind = Kind::Error;
    AppError m_error = AppError::unknown({});
    QString m_text;
    std::function<void()> m_action;
    QString m_actionTitle;
    int m_identity = 0;

    static int nextIdentity();
};

Q_DECLARE_METATYPE(Dialog)
