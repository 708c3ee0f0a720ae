#pragma once

#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// One waiting state of the loading overlay: what to tell the user (already localised; the first
// text is the title, the last the subtitle), whether the logo glows, and an optional cancel
// action that gives the overlay a close button.
class Preloader {
    Q_GADGET
    QML_VALUE_TYPE(preloader)
    Q_PROPERTY(QStringList messages READ messages CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool withLogo READ withLogo CONSTANT)
    Q_PROPERTY(bool hasCancel READ hasCancel CONSTANT)

public:
    Preloader() = default;
    Preloader(QStringList messages, bool withLogo, std::function<void()> cancel = {})
        : m_messages(std::move(messages))
        , m_withLogo(withLogo)
        , m_cancel(std::move(cancel)) {}

    const QStringList& messages() const { return m_messages; }
    bool withLogo() const { return m_withLogo; }
    const std::function<void()>& cancel() const { return m_cancel; }
    bool hasCancel() const { return bool(m_cancel); }

    // The first message; empty when there is none.
    QString title() const { return m_messages.value(0); }
    // The last message when there are two or more; empty otherwise.
    QString subtitle() const { return m_messages.size() > 1 ? m_messages.constLast() : QString(); }

    // Messages and logo flag decide; the cancel action is not compared.
    bool operator==(const Preloader& other) const {
        return m_messages == other.m_messages && m_withLogo == other.m_withLogo;
    }

private:
    QStringList m_messages;
    bool m_withLogo = false;
    std::function<void()> m_cancel;
};

Q_DECLARE_METATYPE(Preloader)
