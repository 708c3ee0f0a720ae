#pragma once

#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Fills the shared dialog and preloader queues with fixed entries from QML, for the component
// gallery and the Qt Quick Tests (the app itself only queues from C++). Callbacks are QML
// functions; they run on the main thread like the app's own actions.
class QueueFixtures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // An error box for one of the error cases by name ("faceNotFound", "noResponse",
    // "sizeLimitExceeded", anything else: unknown).
    Q_INVOKABLE void appendError(const QString& errorCase);
    Q_INVOKABLE void appendSuccess(const QString& text);
    // `action` runs when the user answers yes.
    Q_INVOKABLE void appendConfirm(const QString& question, const QJSValue& action);
    // `cancel`: a function for the close button, or undefined for none.
    Q_INVOKABLE void appendPreloader(const QStringList& messages, bool withLogo,
                                     const QJSValue& cancel = QJSValue());
    // Takes the front preloader (and every equal one) out, as a finished action does.
    Q_INVOKABLE void removeFrontPreloader();
    // Empties both queues.
    Q_INVOKABLE void clear();
};
